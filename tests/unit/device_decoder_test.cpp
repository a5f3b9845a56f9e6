// The device decoder: the 400 ms read request rule, the pulse of an FDS timing
// event, and the cut that keeps frames and text apart.
#include "core/protocol/device_decoder.hpp"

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
  SharedPulseBook book_{*shared_};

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
    const Pulse p = event_pulse(book_, event(c.ch));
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
  SharedPulseBook book_{*shared_};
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
    decoder_->feed(chunk, now_, book_, out);
    std::vector<std::string> words;
    for (const auto& a : out) {
      if (const auto* text = std::get_if<std::string>(&a)) {
        words.push_back(summary(nlohmann::json::parse(*text)));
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
    // The counts connector_status shows agree with what went out.
    EXPECT_EQ(decoder_->frames(), count_prefix("line:") + count_prefix("frame") + count_prefix("bad frame"));
    EXPECT_EQ(decoder_->pulses(), count_prefix("pulse:") + count_prefix("event:"));
  }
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
