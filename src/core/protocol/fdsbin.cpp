// FDS binary framing.
#include "core/protocol/fdsbin.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace parvolo {
namespace {

// Cuts a byte stream into frames, checks and builds them, and turns their payloads into timing
// events and readable lines. Chunks go byte by byte through step, which gathers a frame in buffer_
// and reports text and frames to a sink; feed, split and reads_cleanly differ in the sink they
// pass. complete judges a full frame with check_frame and may send its tail through step again.
// The state lasts from chunk to chunk, so bytes must arrive in stream order. A checked payload can
// then be read by decode_timing_event and put into words by describe_frame.
std::uint16_t u16_at(ByteView p, std::size_t i) { return static_cast<std::uint16_t>(p[i] | (p[i + 1] << 8)); }

std::uint32_t u32_at(ByteView p, std::size_t i) {
  return static_cast<std::uint32_t>(p[i]) | (static_cast<std::uint32_t>(p[i + 1]) << 8) |
         (static_cast<std::uint32_t>(p[i + 2]) << 16) | (static_cast<std::uint32_t>(p[i + 3]) << 24);
}

bool is_timing_event_id(std::uint8_t id) { return id == 0x81 || id == 0x82 || id == 0x88; }

}  // namespace

// Both sums wrap at 256, and the second depends on byte order: 01 02 gives lrc1 3 and lrc2 4,
// while 02 01 gives 3 and 5. Leading zero bytes change neither.
Lrc lrc_of(ByteView bytes) {
  Lrc lrc;
  for (std::uint8_t b : bytes) {
    lrc.lrc1 = static_cast<std::uint8_t>(lrc.lrc1 + b);
    lrc.lrc2 = static_cast<std::uint8_t>(lrc.lrc2 + lrc.lrc1);
  }
  return lrc;
}

namespace {

struct FrameList {
  std::vector<Bytes>& frames;
  void text(std::uint8_t) {}
  // The copy is needed: cut.raw refers to the framer's own buffer, which is reused once this
  // returns.
  void frame(const Framer::Cut& cut) { frames.push_back(cut.raw); }
};

// Collects runs of text bytes so that `text` is called once per run.
struct Split {
  const Framer::OnText& on_text;
  const Framer::OnFrame& on_frame;
  Bytes run;

  void text(std::uint8_t b) { run.push_back(b); }
  void frame(const Framer::Cut& cut) {
    // Text gathered so far came before this frame, so it goes out first to keep stream order.
    flush();
    on_frame(cut);
  }
  void flush() {
    if (run.empty()) return;
    on_text(run);
    run.clear();
  }
};

// Notes whether a chunk finishes a frame cleanly: a valid frame first, then
// nothing but valid frames.
struct Trial {
  bool clean = true;
  bool completed = false;
  void text(std::uint8_t) { clean = false; }
  void frame(const Framer::Cut& cut) {
    if (cut.payload) {
      completed = true;
    } else {
      clean = false;
    }
  }
};

bool is_known_message(ByteView p) {
  if (p.empty()) return false;
  // A timing id on a payload too short to decode does not count as known.
  if (is_timing_event_id(p[0])) return p.size() >= timing_event_size;
  return p[0] == id_time_tick || p[0] == id_param_resp;
}

bool starts_at(const Bytes& f, std::size_t i) { return i + 1 < f.size() && f[i] == dle && f[i + 1] == stx; }

// Where a later frame may have begun inside a frame: a DLE STX in its
// unstuffed header bytes, or as its two check bytes. Inside the payload a
// bare DLE STX has cut the frame already.
std::optional<std::size_t> header_start(const Bytes& f) {
  // The STX need not be at index 1, since step keeps extra DLEs ahead of it. The header is
  // therefore located from the first STX: 10 02 05 10 02 has it at 1 and a later start at 3.
  const std::size_t stx_at = static_cast<std::size_t>(std::find(f.begin(), f.end(), stx) - f.begin());
  for (const std::size_t i : {stx_at + 1, stx_at + 2}) {
    if (starts_at(f, i)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> check_start(const Bytes& f) {
  if (f.size() > 8 && starts_at(f, f.size() - 2)) return f.size() - 2;
  return std::nullopt;
}

}  // namespace

void Framer::feed(ByteView chunk, std::vector<Bytes>& frames) {
  FrameList sink{frames};
  for (std::uint8_t b : chunk) step(b, sink);
}

void Framer::split(ByteView chunk, const OnText& text, const OnFrame& frame) {
  Split sink{text, frame, {}};
  for (std::uint8_t b : chunk) step(b, sink);
  // Text does not wait for the next chunk; what carries over is held in buffer_.
  sink.flush();
}

bool Framer::reads_cleanly(ByteView chunk) const {
  // The trial runs on a copy, so the real state, buffer and drop count stay as they are. A frame
  // left open at the end does not spoil the answer once a valid one was completed.
  Framer trial = *this;
  Trial sink;
  for (std::uint8_t b : chunk) {
    trial.step(b, sink);
    if (!sink.clean) return false;
  }
  return sink.completed;
}

Bytes Framer::abandon_open() {
  Bytes held;
  // With just a borrowed DLE held, open() is false, yet that byte would be returned here although
  // its frame already carried it; ask open() first.
  held.swap(buffer_);
  state_ = State::idle;
  borrowed_dle_ = false;
  return held;
}

void Framer::start_frame() {
  buffer_.assign({dle, stx});
  state_ = State::header_1;
}

template <class Sink>
void Framer::step(std::uint8_t b, Sink& sink) {
  bool last_byte = false;
  // A case that breaks has its byte appended to buffer_ below; one that returns has dealt with the
  // byte itself.
  switch (state_) {
    case State::idle:
      if (b == dle) {
        buffer_.assign(1, b);
        state_ = State::after_dle;
      } else {
        sink.text(b);
      }
      return;
    case State::after_dle:
      if (b == stx) {
        borrowed_dle_ = false;
        state_ = State::header_1;
        break;
      }
      if (borrowed_dle_) {
        // The check byte opened nothing; b is read afresh.
        borrowed_dle_ = false;
        buffer_.clear();
        state_ = State::idle;
        step(b, sink);
        return;
      }
      // Another DLE may be the one right before an STX, so the run is kept and the state stays.
      if (b != dle) {
        // No frame start after all.
        for (std::uint8_t held : buffer_) sink.text(held);
        sink.text(b);
        buffer_.clear();
        state_ = State::idle;
        return;
      }
      break;
    // Header bytes are not stuffed, so they are taken whatever their value, even DLE or STX.
    case State::header_1:
      state_ = State::header_2;
      break;
    case State::header_2:
      state_ = State::payload;
      break;
    case State::payload:
      if (b == dle) state_ = State::payload_dle;
      break;
    case State::payload_dle:
      if (b == stx) {
        // The DLE just taken begins the next frame.
        buffer_.pop_back();
        const std::optional<Bytes> none;
        sink.frame(Cut{buffer_, none});
        // This writes both DLE and STX, hence the return: a break would append the STX twice. It
        // must follow the sink call, which still reads the old frame from buffer_.
        start_frame();
        return;
      }
      // The second DLE of a pair leads back to payload, so 10 10 03 is a data byte 10 followed by
      // a plain 03, not an end.
      state_ = b == etx ? State::check_1 : State::payload;
      break;
    case State::check_1:
      state_ = State::check_2;
      break;
    case State::check_2:
      last_byte = true;
      break;
  }
  buffer_.push_back(b);
  // The last check byte counts too: no frame longer than the cap gets out.
  if (buffer_.size() > max_frame) {
    abandon_oversize(sink);
  } else if (last_byte) {
    complete(sink);
  }
}

template <class Sink>
void Framer::complete(Sink& sink) {
  const std::optional<Bytes> payload = check_frame(buffer_);
  // A cut frame's DLE STX takes the next frame's DLE STX as its header, and
  // zero sequence and flag bytes leave the check as it was: when both
  // readings check, the one that gives a message this back end knows wins.
  std::optional<std::size_t> at = header_start(buffer_);
  if (at && payload) {
    // Take 10 02 10 02 00 00 81 and so on. Read from the start, the payload begins 00 00 81, and
    // id 0 is unknown. Read from index 2 it begins 81, with the same sums, and is known if long
    // enough, so the cut stands.
    const auto inner = check_frame(ByteView(buffer_).subspan(*at));
    if (!inner || !is_known_message(*inner) || is_known_message(*payload)) at.reset();
  }
  if (!at && !payload) at = check_start(buffer_);
  const bool cut_here = at.has_value();
  if (cut_here) {
    // Copied before the resize drops these bytes and before step refills buffer_.
    Bytes tail(buffer_.begin() + static_cast<std::ptrdiff_t>(*at), buffer_.end());
    buffer_.resize(*at);
    const std::optional<Bytes> head_payload = check_frame(buffer_);
    sink.frame(Cut{buffer_, head_payload});
    buffer_.clear();
    state_ = State::idle;
    // The tail is shorter than the frame, so this ends.
    for (std::uint8_t t : tail) step(t, sink);
    return;
  }
  sink.frame(Cut{buffer_, payload});
  const bool ends_on_dle = buffer_.back() == dle;
  buffer_.clear();
  state_ = State::idle;
  // This holds for valid frames too. If the next byte is STX the DLE opens a frame; otherwise it
  // is dropped, having gone out with this one.
  if (ends_on_dle) {
    buffer_.push_back(dle);
    state_ = State::after_dle;
    borrowed_dle_ = true;
  }
}

template <class Sink>
void Framer::abandon_oversize(Sink& sink) {
  ++oversize_dropped_;
  Bytes held;
  // buffer_ must be empty and the state idle before the replay, because step fills buffer_ again
  // while held is being read.
  held.swap(buffer_);
  state_ = State::idle;
  sink.text(held.front());
  // The replay is shorter than the cap, so it cannot abandon again.
  for (std::size_t i = 1; i < held.size(); ++i) step(held[i], sink);
}

Bytes unstuff(ByteView body) {
  Bytes out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    // The byte after a DLE is skipped without a look at its value: 10 10 41 becomes 10 41.
    if (body[i] == dle) ++i;
  }
  return out;
}

Bytes stuff(ByteView payload) {
  Bytes out;
  out.reserve(payload.size() + 4);
  for (std::uint8_t b : payload) {
    out.push_back(b);
    if (b == dle) out.push_back(b);
  }
  return out;
}

std::optional<Bytes> check_frame(ByteView f) {
  const std::size_t n = f.size();
  // The length test comes first and keeps n - 4 and n - 8 from wrapping below zero.
  if (n < 8 || f[0] != dle || f[1] != stx || f[n - 4] != dle || f[n - 3] != etx) return std::nullopt;
  const std::uint8_t c2 = f[n - 2];
  const std::uint8_t c1 = f[n - 1];
  const ByteView body = f.subspan(4, n - 8);
  if (body.empty()) {
    if (c1 == 0 && c2 == 0) return Bytes{};
    return std::nullopt;
  }
  // The two checks differ once a DLE is in the payload: the body 10 10 sums to 20 and 30 (hex) as
  // transmitted, but to 10 and 10 unstuffed.
  if (const Lrc stuffed = lrc_of(body); stuffed.lrc1 == c1 && stuffed.lrc2 == c2) return unstuff(body);
  Bytes payload = unstuff(body);
  if (const Lrc plain = lrc_of(payload); plain.lrc1 == c1 && plain.lrc2 == c2) return payload;
  return std::nullopt;
}

Bytes build_frame(std::uint8_t sequence, std::uint8_t flag, ByteView payload) {
  const Bytes body = stuff(payload);
  const Lrc lrc = lrc_of(body);
  Bytes frame{dle, stx, sequence, flag};
  frame.insert(frame.end(), body.begin(), body.end());
  // lrc2 goes before lrc1, the order check_frame reads them in.
  frame.insert(frame.end(), {dle, etx, lrc.lrc2, lrc.lrc1});
  return frame;
}

std::optional<TimingEvent> decode_timing_event(ByteView p) {
  if (p.size() < timing_event_size || !is_timing_event_id(p[0])) return std::nullopt;
  TimingEvent e;
  e.id = p[0];
  e.secs = u32_at(p, 2);
  e.day = u16_at(p, 6);
  // Byte 9 holds the high four bits of both values. Bytes E7 23 10 from index 8 give ms 231 + 768
  // = 999 and micros 16 + 512 = 528, and the same 10 is the status.
  e.ms = static_cast<std::uint16_t>(p[8] + 256 * (p[9] & 0x0F));
  e.micros = static_cast<std::uint16_t>(p[10] + 256 * (p[9] >> 4));
  e.status = p[10];
  e.ch = p[11];
  e.seq = u16_at(p, 12);
  e.bib = u16_at(p, 14);
  e.in = p[17];
  e.rssi = static_cast<std::int8_t>(p[18]);
  return e;
}

CellReading cell_reading(const TimingEvent& e, std::uint64_t at_ms) {
  return CellReading{.channel = e.ch,
                     .level = e.level(),
                     .usb_power = e.usb_power(),
                     .charging = e.charging(),
                     .rssi = e.rssi,
                     .at_ms = at_ms};
}

Bytes encode_timing_event(const TimingEvent& e) {
  const auto byte = [](unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); };
  // Bytes 1 and 16 are written as zero; decode_timing_event does not read them. Bits of ms and
  // micros above 4095 are lost.
  return Bytes{e.id,
               0,
               byte(e.secs),
               byte(e.secs >> 8),
               byte(e.secs >> 16),
               byte(e.secs >> 24),
               byte(e.day),
               byte(e.day >> 8),
               byte(e.ms),
               byte(((e.ms >> 8) & 0x0F) | (((e.micros >> 8) & 0x0F) << 4)),
               e.status != 0 ? e.status : byte(e.micros),
               e.ch,
               byte(e.seq),
               byte(e.seq >> 8),
               byte(e.bib),
               byte(e.bib >> 8),
               0,
               e.in,
               static_cast<std::uint8_t>(e.rssi)};
}

std::uint64_t event_time_ms(const TimingEvent& e) {
  // day is widened first because 65535 days in seconds do not fit 32 bits. Day 1, secs 1, ms 5,
  // micros 999 gives 86,401,005 plus the offset, as micros count in whole thousands.
  return (static_cast<std::uint64_t>(e.day) * 86'400 + e.secs) * 1000 + e.ms + e.micros / 1000 + ms_1970_to_2001;
}

std::string fmt_time(const TimingEvent& e, std::uint8_t src) {
  return fmt::format(
      "[FDS] id={} • day={} • {:02}:{:02}:{:02}.{:03} • src={} (in={}, ch={}) • rssi={} • seq=0x{:04X} • bib={}", e.id,
      e.day, (e.secs / 3600) % 24, (e.secs / 60) % 60, e.secs % 60, e.ms, src, e.in, e.ch, static_cast<int>(e.rssi),
      e.seq, e.bib);
}

std::string describe_frame(ByteView p) { return describe_frame(p, decode_timing_event(p)); }

std::string describe_frame(ByteView p, const std::optional<TimingEvent>& event) {
  // Byte 11 exists because an event decodes from 19 bytes or more, so event must have been read
  // from this same p.
  if (event) return fmt_time(*event, p[11]);
  if (!p.empty() && p[0] == id_param_resp) {
    // A lone id byte carries no parameter: say so rather than read past it.
    if (p.size() < 2) return "[FDS] ParamResp (no parameter id)";
    std::string data;
    for (std::size_t i = 2; i < p.size(); ++i) {
      if (i > 2) data += ", ";
      data += fmt::format("{:02X}", p[i]);
    }
    return fmt::format("[FDS] ParamResp id={} data=[{}]", p[1], data);
  }
  if (!p.empty() && p[0] == id_time_tick) return "[FDS] TimeTick(131)";
  // Timing ids with too short a payload end up here as well, and an empty payload shows as id 0.
  return fmt::format("[FDS] id={} payloadLen={}", p.empty() ? 0 : p[0], p.size());
}

std::array<std::uint8_t, 12> read_request_frame(std::uint8_t index) {
  // The 0x10 equals DLE and is doubled, so three bytes become four, and eight more around them
  // make 12. Index 0 gives 10 02 00 02 03 10 10 00 10 03 5C 23. An index of 0x10 would be doubled
  // too and lose the last check byte.
  const std::uint8_t payload[] = {id_read_param, 0x10, index};
  const Bytes frame = build_frame(0x00, 0x02, payload);
  std::array<std::uint8_t, 12> out{};
  std::copy_n(frame.begin(), out.size(), out.begin());
  return out;
}

}  // namespace parvolo
