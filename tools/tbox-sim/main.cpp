// tbox-sim: a timing-device simulator on a pseudo-terminal. It speaks FDS
// binary frames or ALGE / THCOM08 lines, follows the bridge's set-up frames,
// answers READ_PARAM requests and sends impulses on command or on a schedule,
// each FDS impulse with its cell's battery and signal.
// Every line it prints is flushed at once, so tests can follow it.
#include <pty.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/format.h>

#include "announcement.hpp"
#include "core/platform/command_line.hpp"
#include "core/protocol/clock.hpp"
#include "core/protocol/fdsbin.hpp"
#include "core/protocol/hex_dump.hpp"
#include "core/protocol/sim_announcement.hpp"

namespace {

using namespace parvolo;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Protocol { fds, thcom08, alge };

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string_view protocol_name(Protocol p) {
  switch (p) {
    case Protocol::fds:
      return "fds";
    case Protocol::thcom08:
      return "thcom08";
    case Protocol::alge:
      return "alge";
  }
  // Reached just by a value outside the enumeration; it gives the function a result on every path.
  return "fds";
}

std::optional<Protocol> parse_protocol(std::string_view s) {
  if (s == "fds") return Protocol::fds;
  if (s == "thcom08") return Protocol::thcom08;
  if (s == "alge") return Protocol::alge;
  return std::nullopt;
}

// "2s", "500ms", "1m", or a bare number of seconds.
std::optional<milliseconds> parse_duration(std::string_view s) {
  std::size_t digits = 0;
  unsigned long value = 0;
  // Nine digits at most, so the value stays below 1'000'000'000. A tenth digit is left in the
  // unit, which then matches nothing and refuses the text.
  while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9' && digits < 9) {
    value = value * 10 + static_cast<unsigned long>(s[digits] - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view unit = s.substr(digits);
  milliseconds out;
  if (unit == "ms") {
    out = milliseconds(value);
  } else if (unit == "s" || unit.empty()) {
    out = milliseconds(value * 1000);
  } else if (unit == "m") {
    out = milliseconds(value * 60'000);
  } else {
    return std::nullopt;
  }
  // Zero must be refused: on_timer() adds the period until the deadline has passed now, and with a
  // period of 0 that loop would not end.
  if (out.count() == 0) return std::nullopt;
  return out;
}

std::optional<unsigned> parse_byte(std::string_view s) {
  // Three characters at most keep the sum at 999 or less before the range check. Leading zeros are
  // fine: "007" is 7.
  if (s.empty() || s.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return v;
}

// "-60": a signal strength, -128 to 127.
std::optional<int> parse_rssi(std::string_view s) {
  // One sign is taken off and the rest must be a byte, so "--5" is refused. The range is checked
  // after the sign is put back: "-128" passes, "128" does not.
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  const auto magnitude = parse_byte(s);
  if (!magnitude) return std::nullopt;
  const int value = negative ? -static_cast<int>(*magnitude) : static_cast<int>(*magnitude);
  if (value < -128 || value > 127) return std::nullopt;
  return value;
}

// What a channel's cell reports in its timing events: byte 10 (level in bits
// 0-3, USB power bit 4, charging bit 5) and byte 18.
struct Cell {
  // These defaults describe a channel with no `cell` command: level 10 with USB power gives the
  // status byte 0x0A | 0x10 = 0x1A.
  unsigned level = 10;
  bool usb = true;
  bool charging = false;
  int rssi = -60;

  // The level must stay within 0 to 15, which parse_cell() checks; 16 would set the USB bit. Level
  // 4 with USB power and charging gives 0x04 | 0x10 | 0x20 = 0x34.
  std::uint8_t status() const { return static_cast<std::uint8_t>(level | (usb ? 0x10 : 0) | (charging ? 0x20 : 0)); }
};

constexpr const char* cell_usage = "error usage: cell <channel 0-255> level <0-15> [usb] [charging] [rssi <-128..127>]";

// "cell 3 level 4 usb charging rssi -91" without its verb: USB power and
// charging are off unless named, the signal stays -60 unless given.
std::optional<std::pair<unsigned, Cell>> parse_cell(const std::vector<std::string>& words) {
  // words[0] is the verb, so the channel is words[1] and the options start at words[4].
  if (words.size() < 4 || words[2] != "level") return std::nullopt;
  const auto channel = parse_byte(words[1]);
  const auto level = parse_byte(words[3]);
  if (!channel || !level || *level > 15) return std::nullopt;
  // All four fields are named because the defaults of Cell have USB power on, while here it must
  // be off until the command names it.
  Cell cell{.level = *level, .usb = false, .charging = false, .rssi = -60};
  for (std::size_t i = 4; i < words.size(); ++i) {
    if (words[i] == "usb") {
      cell.usb = true;
    } else if (words[i] == "charging") {
      cell.charging = true;
    } else if (words[i] == "rssi" && i + 1 < words.size() && parse_rssi(words[i + 1])) {
      // The increment steps over the number, or the loop would read it as the next option. An
      // `rssi` with no valid number after it lands in the last branch and refuses the whole
      // command.
      cell.rssi = *parse_rssi(words[++i]);
    } else {
      return std::nullopt;
    }
  }
  return std::pair{*channel, cell};
}

// The device clock: local wall time, as the bridge's time synchronisation sets it.
struct DeviceTime {
  std::uint32_t secs;
  std::uint16_t day;
  std::uint16_t ms;
};

DeviceTime device_now() {
  const std::uint64_t t = local_clock_ms();
  return DeviceTime{static_cast<std::uint32_t>((t / 1000) % 86'400),
                    static_cast<std::uint16_t>((t - ms_1970_to_2001) / 86'400'000),
                    static_cast<std::uint16_t>(t % 1000)};
}

class Simulator {
 public:
  struct Options {
    Protocol protocol = Protocol::fds;
    // Unset means no schedule: next_impulse_ then stays empty and impulses come from commands
    // alone.
    std::optional<milliseconds> every;
    unsigned channel = 1;
    std::optional<std::filesystem::path> link;
    bool announce = true;
  };

  // options_ is declared first and takes over `o`, so protocol_ reads options_ and not the
  // moved-from argument. From then on protocol_ may change, while options_ keeps the value given
  // at the start.
  explicit Simulator(Options o)
      : options_(std::move(o)),
        protocol_(options_.protocol),
        announcement_(announcement_dir(std::getenv("XDG_RUNTIME_DIR"), ::getuid())) {}

  // remove_link() compares the link with slave_path_, which unplugging leaves in place.
  ~Simulator() {
    unplug_quietly();
    remove_link();
  }

  bool plug() {
    int master = -1, slave = -1;
    termios raw{};
    // Raw mode turns off echo, line editing and the translation of line ends, so binary frames
    // pass through the terminal unchanged.
    cfmakeraw(&raw);
    cfsetspeed(&raw, B19200);
    std::array<char, 128> name{};
    if (::openpty(&master, &slave, name.data(), &raw, nullptr) != 0) {
      say(fmt::format("error openpty: {}", std::strerror(errno)));
      return false;
    }
    // Only the bridge holds the slave: while it does not, the master reports a
    // hang-up and nothing is sent, as a device with no host.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_path_ = name.data();
    // Half a frame from before an unplug must not join up with the first bytes on the new port.
    framer_ = Framer{};
    partial_.clear();
    say("port " + slave_path_);
    // The link is moved before the announcement goes out, so whoever reacts to the announcement
    // finds the link already on the new port.
    update_link();
    announce();
    return true;
  }

  void unplug_quietly() {
    // The announcement goes first, so it does not name a port that is already closed. A second
    // call does nothing, since master_ is -1 and the file is withdrawn.
    announcement_.withdraw();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  int master() const { return master_; }

  // Waits this long at most before the next scheduled thing.
  int poll_timeout_ms(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&](std::optional<Clock::time_point> t) {
      if (t && (!next || *t < *next)) next = t;
    };
    consider(next_impulse_);
    // The same condition as in on_timer(). A tick deadline counted here but not served there would
    // stay in the past and make poll return at once, over and over.
    if (ticks_on_ && protocol_ == Protocol::fds) consider(next_tick_);
    // -1 makes poll wait without limit. With a deadline, the rest is cut to whole milliseconds and
    // one is added, so poll does not wake too early: 2.7 ms left becomes 3. A deadline long past
    // gives 0.
    int timeout = -1;
    if (next)
      timeout = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<milliseconds>(*next - now).count() + 1));
    // Whether a host opened the port shows only by asking again.
    if (master_ >= 0 && hung_up_) timeout = timeout < 0 ? 20 : std::min(timeout, 20);
    return timeout;
  }

  bool hung_up() const { return hung_up_; }

  void start_schedule() {
    if (options_.every) next_impulse_ = Clock::now() + *options_.every;
  }

  void on_timer(Clock::time_point now) {
    // Missed periods are not made up for. With a deadline at 10 s, a period of 2 s and now at 15
    // s, one impulse goes out and the next is due at 16 s.
    if (next_impulse_ && now >= *next_impulse_) {
      impulse(options_.channel, 1);
      // From the previous deadline, so the schedule does not drift.
      while (*next_impulse_ <= now) *next_impulse_ += *options_.every;
    }
    if (ticks_on_ && protocol_ == Protocol::fds && now >= next_tick_) {
      send_tick();
      while (next_tick_ <= now) next_tick_ += tick_interval_;
    }
  }

  void check_hang_up() {
    if (master_ < 0) return;
    // No events are asked for, because poll reports POLLHUP regardless. The timeout of 0 makes
    // this a look and not a wait.
    pollfd p{master_, 0, 0};
    ::poll(&p, 1, 0);
    hung_up_ = (p.revents & POLLHUP) != 0;
  }

  void on_readable() {
    std::array<std::uint8_t, 1024> buffer{};
    // The master does not block, so the loop empties it and leaves when read has nothing more to
    // give.
    for (;;) {
      const ssize_t n = ::read(master_, buffer.data(), buffer.size());
      if (n > 0) {
        on_bytes({buffer.data(), static_cast<std::size_t>(n)});
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO: no host holds the port at the moment.
      if (n < 0 && errno == EIO) hung_up_ = true;
      return;
    }
  }

  // One stdin command; false to quit.
  bool command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) return true;
    const std::string& verb = words[0];
    if (verb == "quit") return false;
    if (verb == "impulse") {
      const auto ch = words.size() >= 2 ? parse_byte(words[1]) : std::nullopt;
      // A missing input means 1, while one that is given but invalid comes back empty and leads to
      // the usage line.
      const auto input = words.size() >= 3 ? parse_byte(words[2]) : std::optional<unsigned>(1);
      if (!ch || !input || words.size() > 3) {
        say("error usage: impulse <channel 0-255> [input 0-255]");
      } else if (master_ < 0) {
        say("error unplugged");
      } else {
        impulse(*ch, *input);
      }
    } else if (verb == "cell") {
      if (const auto cell = parse_cell(words)) {
        // Kept by channel for the rest of the run, replugging included; a later `cell` for the
        // same channel replaces the whole entry.
        cells_[cell->first] = cell->second;
        const Cell& c = cell->second;
        say(fmt::format("cell {} level {}{}{} rssi {}", cell->first, c.level, c.usb ? " usb" : "",
                        c.charging ? " charging" : "", c.rssi));
      } else {
        say(cell_usage);
      }
    } else if (verb == "protocol" && words.size() == 2 && parse_protocol(words[1])) {
      set_protocol(*parse_protocol(words[1]));
    } else if (verb == "ticks" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
      set_ticks(words[1] == "on");
    } else if (verb == "unplug" && words.size() == 1) {
      unplug_quietly();
      say("unplugged");
    } else if (verb == "replug" && words.size() == 1) {
      // The old port is closed before the new one is opened. If opening fails, plug() has printed
      // why and the simulator goes on without a port.
      unplug_quietly();
      plug();
    } else {
      say("error unknown command: " + line);
    }
    return true;
  }

 private:
  // The window's port list offers the port while the simulator runs.
  void announce() {
    // A failed announcement is printed and otherwise ignored: the port works without it for anyone
    // who knows its path.
    if (!options_.announce) return;
    auto file = announcement_.publish(slave_path_);
    say(file ? "announced " + file->string() : "error announce: " + file.error());
  }

  void update_link() {
    if (!options_.link) return;
    // A new link beside the old one, renamed over it: the path never dangles
    // half-way.
    const auto temp = options_.link->string() + ".tbox-sim-new";
    std::error_code ec;
    // A temporary link left by an earlier run would make create_symlink fail. What this call puts
    // in `ec` is overwritten by the next one.
    std::filesystem::remove(temp, ec);
    std::filesystem::create_symlink(slave_path_, temp, ec);
    if (!ec) std::filesystem::rename(temp, *options_.link, ec);
    if (ec) {
      say(fmt::format("error link {}: {}", options_.link->string(), ec.message()));
      return;
    }
    say("link " + options_.link->string());
  }

  void remove_link() {
    if (!options_.link) return;
    std::error_code ec;
    // Another simulator may have put its own link at this path since; a link that points to a
    // different port is left alone.
    if (std::filesystem::read_symlink(*options_.link, ec) == slave_path_) std::filesystem::remove(*options_.link, ec);
  }

  void set_protocol(Protocol p) {
    protocol_ = p;
    say(fmt::format("protocol {}", protocol_name(p)));
  }

  void set_ticks(bool on) {
    // The first tick is due at once. Turning ticks on again while they run keeps the present
    // deadline.
    if (on && !ticks_on_) next_tick_ = Clock::now();
    ticks_on_ = on;
    say(fmt::format("ticks {}", on ? "on" : "off"));
  }

  void send(ByteView bytes) {
    if (master_ < 0) return;
    // Asked anew before each send, since the host may have closed the port after the last look.
    // With no host the bytes are dropped, not kept for later.
    check_hang_up();
    if (hung_up_) {
      say("dropped " + hex_dump(bytes) + " (no host on the port)");
      return;
    }
    std::size_t done = 0;
    // write may take just part of the bytes, so the rest is offered again. Any other failure, a
    // full buffer included, ends the send.
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        say(fmt::format("error write: {}", std::strerror(errno)));
        break;
      }
    }
    // Shows the bytes that really went out, which are fewer than were asked for when the loop
    // broke off.
    say("tx " + hex_dump(bytes.first(done)));
  }

  void impulse(unsigned channel, unsigned input) {
    const DeviceTime t = device_now();
    if (protocol_ == Protocol::fds) {
      TimingEvent e;
      e.id = 0x81;
      e.secs = t.secs;
      e.day = t.day;
      e.ms = t.ms;
      const auto set = cells_.find(channel);
      // A channel without an entry gets a default Cell, and the lookup does not add one to the
      // map.
      const Cell cell = set != cells_.end() ? set->second : Cell{};
      e.status = cell.status();
      e.ch = static_cast<std::uint8_t>(channel);
      // Events have a 16-bit count of their own, while frame_seq_ has 8 bits and is shared with
      // the ticks. Both wrap to 0 by themselves.
      e.seq = event_seq_++;
      e.in = static_cast<std::uint8_t>(input);
      e.rssi = static_cast<std::int8_t>(cell.rssi);
      send(build_frame(frame_seq_++, 0x00, encode_timing_event(e)));
      return;
    }
    const unsigned h = t.secs / 3600, m = (t.secs / 60) % 60, s = t.secs % 60;
    // The two line forms carry no input number, so `input` counts for FDS alone. ALGE shows four
    // decimals, hence the factor of 10: 45 ms is .0450 there and .045 in THCOM08.
    const std::string line =
        protocol_ == Protocol::alge
            ? fmt::format(" {:04} C{} {:02}:{:02}:{:02}.{:04} 00\r", line_seq_, channel, h, m, s, t.ms * 10)
            : fmt::format("TN {:04} {} {:02}:{:02}:{:02}.{:03}\r\n", line_seq_, channel, h, m, s, t.ms);
    // Runs from 1 to 9999 and then back to 1, so it fits the four digits: 9998 gives 9999, and
    // 9999 gives 0 + 1.
    line_seq_ = line_seq_ % 9999 + 1;
    send({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
  }

  void send_tick() {
    const DeviceTime t = device_now();
    // Numbers go out low byte first: 3723 seconds, 0x0E8B, become 8B 0E 00 00.
    const Bytes payload = {id_time_tick,
                           static_cast<std::uint8_t>(t.secs),
                           static_cast<std::uint8_t>(t.secs >> 8),
                           static_cast<std::uint8_t>(t.secs >> 16),
                           static_cast<std::uint8_t>(t.secs >> 24),
                           static_cast<std::uint8_t>(t.day),
                           static_cast<std::uint8_t>(t.day >> 8),
                           static_cast<std::uint8_t>(t.ms),
                           static_cast<std::uint8_t>(t.ms >> 8)};
    send(build_frame(frame_seq_++, 0x00, payload));
  }

  void on_bytes(ByteView chunk) {
    std::vector<Bytes> frames;
    Bytes strays;
    // Bytes are fed one at a time so that the framer's state can be read after each: it tells
    // whether the byte ended a frame, belongs to one under way or is stray.
    for (std::uint8_t b : chunk) {
      frames.clear();
      framer_.feed(ByteView(&b, 1), frames);
      if (!frames.empty()) {
        // Strays came before the frame, so they are printed before it and the log keeps the order
        // of arrival.
        if (!strays.empty()) say("rx " + hex_dump(strays));
        strays.clear();
        partial_.clear();
        on_frame(frames.front());
      } else if (framer_.state() == Framer::State::idle) {
        // Bytes of a frame start that came to nothing count as stray too.
        strays.insert(strays.end(), partial_.begin(), partial_.end());
        strays.push_back(b);
        partial_.clear();
      } else {
        partial_.push_back(b);
      }
    }
    // Strays are printed at the end of each chunk, but an unfinished frame stays in partial_ and
    // the framer until the next read.
    if (!strays.empty()) say("rx " + hex_dump(strays));
  }

  // Set-up frames check their sequence and flag bytes with an unstuffed
  // payload; frames like the bridge's own read request check the stuffed
  // payload alone. Both are understood.
  static std::optional<Bytes> frame_payload(const Bytes& raw) {
    if (auto payload = check_frame(raw)) return payload;
    // Eight bytes are the least: DLE, STX and two more in front, four at the end. A frame of just
    // that size has an empty payload, which on_frame() ignores.
    if (raw.size() < 8 || raw[0] != dle || raw[1] != stx) return std::nullopt;
    // The sum starts after DLE and STX and stops before the last four bytes. In a frame of 10
    // bytes it covers bytes 2 to 5, of which 4 and 5 are the payload.
    const ByteView covered = ByteView(raw).subspan(2, raw.size() - 6);
    const Lrc lrc = lrc_of(covered);
    if (lrc.lrc2 != raw[raw.size() - 2] || lrc.lrc1 != raw[raw.size() - 1]) return std::nullopt;
    return Bytes(raw.begin() + 4, raw.end() - 4);
  }

  void on_frame(const Bytes& raw) {
    say("rx " + hex_dump(raw));
    const auto payload = frame_payload(raw);
    if (!payload) {
      say("error invalid frame check");
      return;
    }
    const Bytes& p = *payload;
    // The size is tested before any byte is read, here and in the branches below, since a payload
    // may be shorter. A value of p[3] other than 1, 2 or 3 changes nothing.
    if (p.size() >= 4 && p[0] == 0x02 && p[1] == 0x3C) {
      if (p[3] == 1) set_protocol(Protocol::fds);
      if (p[3] == 2) set_protocol(Protocol::thcom08);
      if (p[3] == 3) set_protocol(Protocol::alge);
    } else if (p.size() >= 3 && p[0] == 0x02 && p[1] == 0x3D) {
      // Indexed by the request's own value: 1 is 100 ms, 2 a second, 3 a minute. Entry 0 just
      // fills the place.
      static constexpr std::array<int, 4> periods = {0, 100, 1000, 60'000};
      // The period is stored before ticks are switched. Any other value turns them off and keeps
      // the old period.
      if (p[2] >= 1 && p[2] <= 3) tick_interval_ = milliseconds(periods[p[2]]);
      set_ticks(p[2] >= 1 && p[2] <= 3);
    } else if (p.size() >= 2 && p[0] == 0x02 && (p[1] == 0x29 || p[1] == 0x2B)) {
      // The map is stored as received, whatever its length, and answer_read() sends it back
      // unchanged.
      Bytes& map = p[1] == 0x29 ? wired_ : radio_;
      map.assign(p.begin() + 2, p.end());
    } else if (p.size() >= 2 && p[0] == id_read_param) {
      // raw[2] is the sequence byte of the request. The answer carries it in place of the next
      // frame_seq_, so it can be matched to its question.
      answer_read(raw[2], p);
    }
  }

  void answer_read(std::uint8_t sequence, const Bytes& request) {
    Bytes answer = {id_param_resp, request[1]};
    // The caller has checked for two bytes. A request for another parameter without an index is
    // answered with those two alone.
    if (request[1] == 0x29 || request[1] == 0x2B) {
      const Bytes& map = request[1] == 0x29 ? wired_ : radio_;
      answer.insert(answer.end(), map.begin(), map.end());
    } else if (request.size() >= 3) {
      // A made-up record per index: the index, then a fixed signature.
      answer.insert(answer.end(), {request[2], 0x01, 0x00, 0x4F});
    }
    send(build_frame(sequence, 0x00, answer));
  }

  Options options_;
  Protocol protocol_;
  Announcement announcement_;
  int master_ = -1;
  std::string slave_path_;
  // Starts as true, as no host has opened the port yet. The main loop then leaves the master out
  // of its poll and looks again within 20 ms.
  bool hung_up_ = true;
  Framer framer_;
  Bytes partial_;
  bool ticks_on_ = false;
  milliseconds tick_interval_{100};
  // Holds no useful time until set_ticks() turns the ticks on and sets it.
  Clock::time_point next_tick_{};
  std::optional<Clock::time_point> next_impulse_;
  std::uint8_t frame_seq_ = 0;
  std::uint16_t event_seq_ = 1;
  unsigned line_seq_ = 1;
  // Cells set by `cell`; any other reports level 10 on USB power, signal -60.
  std::map<unsigned, Cell> cells_;
  Bytes wired_ = {3, 4, 5, 6, 7, 8, 0, 0};
  Bytes radio_ = {3, 4, 5, 6, 7, 8, 0, 0};
};

// Options, or the exit status when the command line was answered (help,
// version) or refused.
std::variant<Simulator::Options, int> parse_options(int argc, char** argv) {
  Simulator::Options o;
  CLI::App cli(
      "A timing-device simulator on a pseudo-terminal: FDS binary frames or ALGE / THCOM08 lines.\n"
      "Prints \"port /dev/pts/N\" and every byte it sends or receives, and offers the port to the\n"
      "port lists of parvolo and parvolo-bridge through $XDG_RUNTIME_DIR/parvolo/ while it runs.\n"
      "Commands on stdin:\n"
      "  impulse <channel> [input] | protocol fds|alge|thcom08 | ticks on|off | unplug | replug | quit\n"
      "  cell <channel> level <0-15> [usb] [charging] [rssi <-128..127>]: the battery level, USB power,\n"
      "    charging and signal that channel's FDS impulses report from now on (answers \"cell ...\");\n"
      "    USB power and charging are off unless named, the signal is -60 unless given.\n"
      "  unplug drops the port as a pulled cable does; replug opens a new one (with --link, at the same path).",
      "tbox-sim");
  add_usual_options(cli);
  // The membership check refuses other names before the callback runs, so parse_protocol() has a
  // value to give there.
  cli.add_option_function<std::string>(
         "--protocol", [&](const std::string& v) { o.protocol = *parse_protocol(v); },
         "protocol at start: fds, alge or thcom08 (default fds)")
      ->type_name("NAME")
      ->check(CLI::IsMember({"fds", "alge", "thcom08"}).description(""));
  // The validator runs the same parser first, so the callback does not store an empty duration,
  // which would mean no schedule.
  cli.add_option_function<std::string>(
         "--every", [&](const std::string& v) { o.every = parse_duration(v); },
         "send an impulse on --channel this often: 500ms, 2s, 1m or seconds")
      ->type_name("DURATION")
      ->check(CLI::Validator([](std::string& v) { return parse_duration(v) ? std::string() : "not a duration: " + v; },
                             ""));
  // The range matters beyond the command line: impulse() narrows the channel to one byte.
  cli.add_option("--channel", o.channel, "channel of the scheduled impulses, 0 to 255 (default 1)")
      ->type_name("N")
      ->check(CLI::Range(0, 255).description(""));
  cli.add_option_function<std::string>(
         "--link", [&](const std::string& v) { o.link = std::filesystem::path(v); },
         "keep a symbolic link at PATH to the current port")
      ->type_name("PATH")
      ->check(CLI::Validator([](std::string& v) { return v.empty() ? "empty path" : std::string(); }, ""));
  cli.add_flag_function(
      "--no-announce", [&](std::int64_t) { o.announce = false; },
      "do not offer the port in the port lists of the window and the bridge");
  if (auto status = parse_command_line(cli, argc, argv)) return *status;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // The signals must be blocked for the signalfd to receive them. Otherwise their default action
  // would end the process before the destructor removes the link and the announcement.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  // A reader that closes our standard output must not end the simulator; printing then just fails.
  std::signal(SIGPIPE, SIG_IGN);

  Simulator sim(std::move(std::get<Simulator::Options>(parsed)));
  if (!sim.plug()) return 1;
  // Started once the port is open, so the first impulse comes one full period after that.
  sim.start_schedule();

  bool stdin_open = true;
  std::string pending;
  for (;;) {
    // Built anew each turn because what is watched changes. The order matters below: signals
    // first, standard input second while it is open, the master last.
    std::vector<pollfd> fds;
    fds.push_back({signal_fd, POLLIN, 0});
    if (stdin_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
    // A master without a host reports POLLHUP all the time, so watching it then would make poll
    // return at once, without end.
    const bool watch_master = sim.master() >= 0 && !sim.hung_up();
    if (watch_master) fds.push_back({sim.master(), POLLIN, 0});

    const int ready = ::poll(fds.data(), fds.size(), sim.poll_timeout_ms(Clock::now()));
    // After an interrupted poll the revents are still 0 as set above, so the turn goes on to the
    // timers alone.
    if (ready < 0 && errno != EINTR) return 1;
    if (fds[0].revents & POLLIN) return 0;  // the destructor removes the link

    if (stdin_open && fds[1].revents & (POLLIN | POLLHUP)) {
      std::array<char, 512> buffer{};
      const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n <= 0) {
        // Without a controlling input the schedule and the host still run.
        stdin_open = false;
      } else {
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        // A read may end in the middle of a line or bring several. Complete lines are run one by
        // one and the remainder waits in `pending`.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!sim.command(line)) return 0;
        }
      }
    }
    // The value from before the poll must be used, since it tells whether the last entry is the
    // master. If a command has unplugged the port this turn, read fails on -1 and on_readable()
    // returns.
    if (watch_master) {
      const short revents = fds.back().revents;
      if (revents & POLLIN) sim.on_readable();
      if (revents & POLLHUP) sim.check_hang_up();
    } else {
      sim.check_hang_up();
    }
    // Timers come after the input, so a command or set-up frame read in this turn already applies
    // to what is sent now.
    sim.on_timer(Clock::now());
  }
}
