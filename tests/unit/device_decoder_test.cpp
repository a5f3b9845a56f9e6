// The device decoder: the 400 ms read request rule, the pulse of an FDS timing
// event, and the cut that keeps frames and text apart.
#include "core/protocol/device_decoder.hpp"

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/state/pulse_book.hpp"
#include "support/fds_samples.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

TEST(ReadRequestGate, FourHundredMillisecondsPerChannel) {
  struct Step {
    std::uint8_t ch;
    std::uint64_t now;
    bool due;
  };
  const Step steps[] = {
      {3, 10'000, true},  {3, 10'100, false}, {4, 10'100, true},
      {3, 10'399, false}, {3, 10'400, true},  {3, 9'000, false},  // a clock that went back counts as 0 ms later
      {6, 10'000, true},  {1, 10'000, true},
  };
  ReadRequestGate gate;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "ch " << +s.ch << " at " << s.now);
    EXPECT_EQ(gate.due(s.ch, s.now), s.due);
    if (s.due) gate.mark(s.ch, s.now);
  }
}

class EventPulse : public ::testing::Test {
 protected:
  test::TempDir dir_;
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");
  PulseBook book_{*shared_};

  static TimingEvent event(std::uint8_t ch) {
    TimingEvent e;
    e.ch = ch;
    e.in = 4;
    e.secs = 3600;
    e.day = 1;
    e.rssi = -90;
    e.status = 0x0F;
    return e;
  }
};

TEST_F(EventPulse, CountsMapsAndCarriesTheDeviceTime) {
  shared_->lock()->set_mapping({{"3", "B"}, {"7", "X"}});
  struct Case {
    std::uint8_t ch;
    const char* node;
    const char* resends;
  };
  const Case cases[] = {{3, "B", "1"}, {3, "B", "2"}, {2, "2", "1"}, {7, "X", "1"},
                        {7, "X", "1"}, {6, "6", "1"}, {0, "0", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(+c.ch);
    const Pulse p = book_.resolve(event_draft(event(c.ch)));
    EXPECT_EQ(p.node, c.node);
    EXPECT_EQ(p.resends, c.resends);
    EXPECT_EQ(p.time_ticks, event_time_ms(event(c.ch)));
    EXPECT_EQ(p.battery_level, "5");
    EXPECT_EQ(p.rssi, "79");
    EXPECT_EQ(p.channel, c.ch);
    EXPECT_EQ(p.input, 4);
  }
}

// What a DeviceDecoder does, one word per action: "frame" for a shown FDS
// frame, "bad frame", "line:<text>", "pulse:<channel>" for a timing line,
// "event:<channel>" for a timing event's pulse (it carries the input),
// "decoded:<channel>" for the event itself, "request:<channel>".
class DeviceDecoderActions : public ::testing::Test {
 protected:
  test::TempDir dir_;
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");
  PulseBook book_{*shared_};
  std::vector<std::string> sent_;
  std::unique_ptr<DeviceDecoder> decoder_ = std::make_unique<DeviceDecoder>();
  std::uint64_t now_ = 10'000;

  void fresh() {
    decoder_ = std::make_unique<DeviceDecoder>();
    sent_.clear();
  }

  static std::string summary(const nlohmann::json& j) {
    const auto& p = j["payload"];
    if (j["type"] == "pulse") {
      return (p.contains("input") ? "event:" : "pulse:") + std::to_string(p["channel"].get<int>());
    }
    const std::string ascii = p["ascii"];
    if (ascii == "[FRAME RX] LRC INVALID") return "bad frame";
    if (ascii.rfind("[FRAME RX] ", 0) == 0) return "frame";
    return "line:" + ascii;
  }

  // Messages only, as the bus sees them.
  void feed(const Bytes& chunk) {
    for (const auto& a : actions(chunk)) {
      if (a.rfind("decoded:", 0) != 0 && a.rfind("request:", 0) != 0) sent_.push_back(a);
    }
  }
  void feed(std::string_view chunk) { feed(Bytes(chunk.begin(), chunk.end())); }

  std::vector<std::string> actions(const Bytes& chunk) {
    std::vector<DeviceAction> out;
    decoder_->feed(chunk, now_, out);
    std::vector<std::string> words;
    for (const auto& a : out) {
      if (const auto* text = std::get_if<std::string>(&a)) {
        words.push_back(summary(nlohmann::json::parse(*text)));
      } else if (const auto* draft = std::get_if<PulseDraft>(&a)) {
        words.push_back(summary(nlohmann::json::parse(book_.pulse_text(*draft))));
      } else if (const auto* e = std::get_if<TimingEvent>(&a)) {
        words.push_back("decoded:" + std::to_string(e->ch));
      } else {
        words.push_back("request:" + std::to_string(std::get<ReadRequest>(a).channel));
      }
    }
    return words;
  }

  std::size_t count_prefix(std::string_view prefix) const {
    return static_cast<std::size_t>(
        std::count_if(sent_.begin(), sent_.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
  }
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Frames whose bytes hold CR or LF and a digit never give a text pulse,
// however the stream is cut into chunks.
TEST_F(DeviceDecoderActions, NoPhantomPulsesWhereverTheStreamIsCut) {
  for (const auto& sample : test::phantom_samples()) {
    SCOPED_TRACE(sample.name);
    const Bytes& s = sample.stream;
    std::vector<std::vector<Bytes>> cuts = {{s}};
    for (std::size_t at = 1; at < sample.cut_window(); ++at) {
      const auto middle = s.begin() + static_cast<long>(at);
      cuts.push_back({Bytes(s.begin(), middle), Bytes(middle, s.end())});
    }
    std::vector<Bytes> bytewise;
    for (std::uint8_t b : s) bytewise.push_back({b});
    cuts.push_back(bytewise);
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "whole" : i + 1 == cuts.size() ? "byte by byte" : "cut at " + std::to_string(i));
      fresh();
      for (const auto& chunk : cuts[i]) feed(chunk);
      EXPECT_EQ(count_prefix("event:"), sample.timing_events);
      EXPECT_EQ(count_prefix("pulse:"), 0u);
      EXPECT_EQ(count_prefix("line:"), 0u);
      EXPECT_EQ(count_prefix("bad frame"), 0u);
    }
  }
}

TEST_F(DeviceDecoderActions, FramesAndTextApartInStreamOrder) {
  const Bytes ev3 = test::event_frame(test::sample_event(3, test::secs_of(21, 41, 30)));
  Bytes long_start = text("\x10\x02");
  long_start.insert(long_start.end(), Framer::max_frame + 10, 'A');
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"line, frame, line in one chunk",
       {concat({text("C1\r"), ev3, text("TN 0002 2 12:00\r\n")})},
       {"line:C1", "pulse:1", "frame", "event:3", "line:TN 0002 2 12:00", "pulse:2"}},
      {"a valid frame drops the pending line, unshown",
       {text("TN 0001 4"), concat({ev3, text("\rTN 0002 5\r")})},
       {"frame", "event:3", "line:TN 0002 5", "pulse:5"}},
      {"a frame split around a line's end: the line is whole, the frame too",
       {concat({text("C2\r"), Bytes(ev3.begin(), ev3.begin() + 5)}), Bytes(ev3.begin() + 5, ev3.end())},
       {"line:C2", "pulse:2", "frame", "event:3"}},
      {"an invalid frame is shown and is no text",
       {concat({text("\x10\x02"), Bytes{0, 0, 0x0A, 0x31, 0x10, 0x03, 0, 0}, text("C3\r")})},
       {"bad frame", "line:C3", "pulse:3"}},
      {"an invalid frame inside a line costs the line nothing",
       {text("TN 0001"), concat({text("\x10\x02"), Bytes{0, 0, 0x0A, 0x31, 0x10, 0x03, 0, 0}}), text(" 3 12:00\r")},
       {"bad frame", "line:TN 0001 3 12:00", "pulse:3"}},
      {"control bytes: shown, never parsed",
       {text("\x01TN 0001 3 12:00\r"), text("1\x7F\n"), text("C1\x1B\r")},
       {"line:\x01TN 0001 3 12:00", "line:1\x7F", "line:C1\x1B"}},
      {"tabs are text", {text("TN\t0001\t6\r")}, {"line:TN\t0001\t6", "pulse:6"}},
      {"DLE without STX is text",
       {text("\x10"), text("A\rC1\r")},
       {"line:\x10"
        "A",
        "line:C1", "pulse:1"}},
      {"a frame start that never ends goes back to text, and frames after it are found",
       {long_start, concat({text("\rC2\r"), ev3})},
       {"line:\x10\x02" + std::string(Framer::max_frame + 10, 'A'), "line:C2", "pulse:2", "frame", "event:3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    for (const auto& chunk : c.chunks) feed(chunk);
    EXPECT_EQ(sent_, c.expected);
    // The counts device_health shows agree with what went out.
    EXPECT_EQ(decoder_->frames(), count_prefix("frame") + count_prefix("bad frame"));
    EXPECT_EQ(decoder_->lines(), count_prefix("line:"));
    EXPECT_EQ(decoder_->pulses(), count_prefix("pulse:") + count_prefix("event:"));
  }
}

// Words of the messages of one chunk, a line holding control bytes (the
// bytes of a frame given up) as "fragment".
std::vector<std::string> without_control(std::vector<std::string> words) {
  for (auto& w : words) {
    if (w.rfind("line:", 0) == 0 && std::any_of(w.begin(), w.end(), [](char c) { return c >= 0 && c < 0x20; })) {
      w = "fragment";
    }
  }
  return words;
}

// What a cut frame leaves is shown at most once; everything else comes out
// as it would without it.
std::vector<std::string> meaningful(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const auto& w : without_control(words)) {
    if (w != "fragment" && w != "bad frame" && w.rfind("decoded:", 0) != 0 && w.rfind("request:", 0) != 0) {
      out.push_back(w);
    }
  }
  return out;
}

// A frame cut short (a reset, a device switched to text output mid-frame)
// costs nothing after it: lines give their serial and pulse in the chunk
// they come in, a frame after it is read, whether it comes after a pause or
// at once.
TEST_F(DeviceDecoderActions, ACutFrameCostsNothingAfterIt) {
  TimingEvent e = test::sample_event(3, test::secs_of(9, 0, 0));
  e.bib = 0x10;  // a stuffed DLE in the payload
  const Bytes whole = test::event_frame(e);
  const std::size_t stuffed = static_cast<std::size_t>(
      std::search(whole.begin() + 4, whole.end(), std::begin({dle, dle}), std::end({dle, dle})) - whole.begin());
  ASSERT_LT(stuffed + 1, whole.size() - 4);
  const Bytes ev5 = test::event_frame(test::sample_event(5, test::secs_of(9, 0, 1)));
  struct Cut {
    const char* name;
    std::size_t length;
  };
  const Cut cuts[] = {{"after DLE STX", 2},
                      {"after the header", 4},
                      {"in the payload", 10},
                      {"on a stuffed DLE", stuffed + 1},
                      {"before DLE ETX", whole.size() - 4},
                      {"before the check bytes", whole.size() - 2}};
  struct After {
    const char* name;
    std::vector<std::pair<std::uint64_t, Bytes>> chunks;  // ms after the cut, bytes
    std::vector<std::vector<std::string>> expected;       // per chunk
  };
  const std::vector<After> afters = {
      {"lines 200 ms apart",
       {{200, text("C1\r")}, {400, text("C2\r")}, {600, text("TN 0001 4 12:00\r")}},
       {{"line:C1", "pulse:1"}, {"line:C2", "pulse:2"}, {"line:TN 0001 4 12:00", "pulse:4"}}},
      {"a line after a minute's silence", {{60'000, text("C2\r")}}, {{"line:C2", "pulse:2"}}},
      {"a frame after a pause", {{300, ev5}}, {{"frame", "event:5"}}},
      {"a frame at once", {{0, ev5}}, {{"frame", "event:5"}}},
      {"a frame within the pause, then a line",
       {{20, ev5}, {1'000, text("C1\r")}},
       {{"frame", "event:5"}, {"line:C1", "pulse:1"}}},
  };
  for (const auto& cut : cuts) {
    for (const auto& after : afters) {
      SCOPED_TRACE(std::string(cut.name) + ", then " + after.name);
      fresh();
      const std::uint64_t start = now_;
      (void)actions(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut.length)));
      std::size_t shown_cut = 0;
      for (std::size_t i = 0; i < after.chunks.size(); ++i) {
        now_ = start + after.chunks[i].first;
        const auto words = actions(after.chunks[i].second);
        EXPECT_EQ(meaningful(words), after.expected[i]) << "chunk " << i;
        const auto shown = without_control(words);
        shown_cut += static_cast<std::size_t>(std::count(shown.begin(), shown.end(), "fragment") +
                                              std::count(shown.begin(), shown.end(), "bad frame"));
      }
      EXPECT_LE(shown_cut, 1u);
      now_ = start;
    }
  }
}

// A frame that stays open in a stream that never pauses goes back to the
// text at the cap: every line after the first is read.
TEST_F(DeviceDecoderActions, ACutFrameInAStreamThatNeverPausesEndsAtTheCap) {
  Bytes stream = text("\x10\x02\x00\x00\x83");
  std::size_t lines = 0;
  while (stream.size() <= Framer::max_frame + 40) {
    const std::string line = "C" + std::to_string(1 + lines % 8) + " 12:00:00.000\r";
    stream.insert(stream.end(), line.begin(), line.end());
    ++lines;
  }
  for (std::size_t at = 0; at < stream.size(); at += 64) {
    feed(Bytes(stream.begin() + static_cast<long>(at),
               stream.begin() + static_cast<long>(std::min(at + 64, stream.size()))));
    now_ += 5;
  }
  EXPECT_EQ(count_prefix("pulse:"), lines - 1);
  EXPECT_EQ(decoder_->oversize_dropped(), 1u);
}

// One byte dropped anywhere in a timing event's frame costs that event only:
// the next frame is read whether it follows at once, in the same chunk or
// after a pause, and the damaged one never makes a pulse.
TEST_F(DeviceDecoderActions, ADamagedFrameNeverTakesTheNextOne) {
  TimingEvent e = test::sample_event(3, test::secs_of(9, 0, 0));
  e.bib = 0x10;
  const Bytes damaged_from = test::event_frame(e);
  // Check bytes that cannot pass for a frame's end or start, so that the
  // cases below need no pause (with a pause any check bytes do).
  ASSERT_NE(damaged_from.back(), dle);
  for (std::uint8_t c : {dle, stx, etx}) ASSERT_NE(damaged_from[damaged_from.size() - 2], c);
  const Bytes next = test::event_frame(test::sample_event(5, test::secs_of(9, 0, 1)));
  enum class Way { one_chunk, at_once, after_pause };
  for (std::size_t drop = 0; drop < damaged_from.size(); ++drop) {
    Bytes damaged = damaged_from;
    damaged.erase(damaged.begin() + static_cast<long>(drop));
    for (const Way way : {Way::one_chunk, Way::at_once, Way::after_pause}) {
      SCOPED_TRACE("byte " + std::to_string(drop) + " dropped, way " + std::to_string(static_cast<int>(way)));
      fresh();
      if (way == Way::one_chunk) {
        feed(concat({damaged, next}));
      } else {
        feed(damaged);
        now_ += way == Way::at_once ? 2 : 1'000;
        feed(next);
      }
      EXPECT_EQ(count_prefix("event:5"), 1u);
      EXPECT_EQ(count_prefix("event:3"), 0u);
      EXPECT_EQ(count_prefix("pulse:"), 0u);
    }
  }
}

// After a pause a frame that comes whole is read as itself, also when the
// open frame before it, carried on through its bytes, would check by chance.
TEST_F(DeviceDecoderActions, AfterAPauseAWholeFrameIsReadAsItself) {
  const Bytes next = test::event_frame(test::sample_event(5, test::secs_of(9, 0, 1)));
  std::optional<Bytes> open;
  for (unsigned a = 0; a < 256 && !open; ++a) {
    for (unsigned b = 0; b < 256 && !open; ++b) {
      // Ends on a DLE: the next frame's DLE then reads as a stuffed pair.
      Bytes head = {dle, stx, 0, 0, 0x41, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), dle};
      if (a == dle || b == dle) continue;
      if (check_frame(concat({head, next}))) open = head;
    }
  }
  ASSERT_TRUE(open);
  feed(*open);
  now_ += 1'000;
  feed(next);
  EXPECT_EQ(count_prefix("event:5"), 1u);
}

// A day of one event a second, one in ten damaged by a lost byte: every
// whole event makes its pulse exactly once, and every pulse is an event that
// was sent, whole.
TEST_F(DeviceDecoderActions, ADayOfDamagedFramesLosesNoWholeEvent) {
  std::mt19937 random(20261217);
  std::map<std::uint64_t, int> expected;  // event time → pulses due (whole: 1, damaged: 0)
  std::set<std::uint64_t> damaged_times;
  std::vector<Bytes> chunks;
  for (std::uint32_t i = 0; i < 8'640; ++i) {
    TimingEvent e =
        test::sample_event(static_cast<std::uint8_t>(1 + i % 6), i * 10, static_cast<std::uint16_t>(i % 1000));
    e.seq = static_cast<std::uint16_t>(i);
    e.bib = static_cast<std::uint16_t>(random());
    e.rssi = static_cast<std::int8_t>(random());
    Bytes frame = test::event_frame(e);
    if (i % 10 == 7) {
      frame.erase(frame.begin() + static_cast<long>(random() % frame.size()));
      damaged_times.insert(event_time_ms(e));
    } else {
      expected[event_time_ms(e)] = 1;
    }
    chunks.push_back(std::move(frame));
  }
  std::map<std::uint64_t, int> got;
  for (const auto& chunk : chunks) {
    std::vector<DeviceAction> out;
    decoder_->feed(chunk, now_, out);
    now_ += 1'000;
    for (const auto& a : out) {
      if (const auto* e = std::get_if<TimingEvent>(&a)) ++got[event_time_ms(*e)];
    }
  }
  for (const auto& [time, count] : got) {
    // A frame that lost one of its check bytes can still pass, its event whole.
    if (damaged_times.contains(time)) {
      EXPECT_EQ(count, 1) << time;
      continue;
    }
    EXPECT_TRUE(expected.contains(time)) << "a pulse no event was sent for: " << time;
  }
  for (const auto& [time, count] : expected) EXPECT_EQ(got[time], count) << time;
}

// The pulse leaves before the read request; a channel asks again only 400 ms
// after it asked, also for two events in one chunk; a failed write makes the
// next event ask again.
TEST_F(DeviceDecoderActions, PulseFirstThenAtMostOneRequestPerChannelEvery400Ms) {
  const Bytes ev2 = test::event_frame(test::sample_event(2, test::secs_of(10, 0, 0)));
  const Bytes ev7 = test::event_frame(test::sample_event(7, test::secs_of(10, 0, 0)));
  Bytes two = ev2;
  two.insert(two.end(), ev2.begin(), ev2.end());
  EXPECT_EQ(actions(two),
            (std::vector<std::string>{"frame", "event:2", "decoded:2", "request:2", "frame", "event:2", "decoded:2"}));
  now_ += 399;
  EXPECT_EQ(actions(ev2), (std::vector<std::string>{"frame", "event:2", "decoded:2"}));
  now_ += 1;
  EXPECT_EQ(actions(ev2), (std::vector<std::string>{"frame", "event:2", "decoded:2", "request:2"}));
  // Not written (a stalled port): the next event asks again.
  decoder_->request_failed(2);
  now_ += 10;
  EXPECT_EQ(actions(ev2), (std::vector<std::string>{"frame", "event:2", "decoded:2", "request:2"}));
  // Channels past 6 have no parameter to read.
  EXPECT_EQ(actions(ev7), (std::vector<std::string>{"frame", "event:7", "decoded:7"}));
}

}  // namespace
}  // namespace parvolo

namespace parvolo {
namespace {

// Byte 10 of a timing event: battery level in bits 0-3, USB power in bit 4,
// charging in bit 5, the top bits unused; byte 18: the signal, signed.
TEST_F(DeviceDecoderActions, EachChannelKeepsItsCellsLastReading) {
  struct Case {
    const char* name;
    std::uint8_t status;
    std::int8_t rssi;
    std::uint8_t level;
    bool usb;
    bool charging;
  };
  const Case cases[] = {
      {"full, on battery", 0x0F, -40, 15, false, false},   {"empty, on USB", 0x10, -128, 0, true, false},
      {"charging, not on USB", 0x2A, -1, 10, false, true}, {"charging on USB", 0x3A, 127, 10, true, true},
      {"top bits are no level", 0xC5, 0, 5, false, false}, {"all clear", 0x00, -91, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    TimingEvent e = test::sample_event(4, test::secs_of(9, 0, 0));
    e.status = c.status;
    e.rssi = c.rssi;
    feed(test::event_frame(e));
    ASSERT_EQ(decoder_->cells().size(), 1u);
    EXPECT_EQ(decoder_->cells().at(4), (CellReading{.channel = 4,
                                                    .level = c.level,
                                                    .usb_power = c.usb,
                                                    .charging = c.charging,
                                                    .rssi = c.rssi,
                                                    .at_ms = now_}));
  }
}

TEST_F(DeviceDecoderActions, CellsArePerChannelNewestWinsAndALossKeepsThem) {
  const auto event = [](std::uint8_t ch, std::uint8_t status, std::int8_t rssi) {
    TimingEvent e = test::sample_event(ch, test::secs_of(9, 0, 0));
    e.status = status;
    e.rssi = rssi;
    return test::event_frame(e);
  };
  EXPECT_TRUE(decoder_->cells().empty());
  feed(event(3, 0x0D, -50));
  now_ += 1000;
  feed(concat({event(1, 0x2F, -70), event(3, 0x04, -90)}));
  // A damaged frame, a timing line and a tick are no cell's news.
  Bytes damaged = event(2, 0x01, -20);
  damaged.back() ^= 0xFF;
  feed(concat({damaged, text("TN 0001 2 10:00:00.000\r\n"), test::tick_frame(test::secs_of(9, 0, 1), 0, 7)}));
  decoder_->reset();
  std::vector<std::tuple<int, int, int, std::uint64_t>> seen;
  for (const auto& [ch, cell] : decoder_->cells()) seen.emplace_back(ch, cell.level, cell.rssi, cell.at_ms);
  EXPECT_EQ(seen, (std::vector<std::tuple<int, int, int, std::uint64_t>>{{1, 15, -70, 11'000}, {3, 4, -90, 11'000}}));
}

}  // namespace
}  // namespace parvolo
