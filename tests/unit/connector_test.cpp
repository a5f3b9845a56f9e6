// The connector's pure parts: the 400 ms read request rule and the pulse of
// an FDS timing event.
#include "core/device/connector.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Tables of inputs and expected results drive the read request gate and the pulse built from a
// timing event. In both tests the order of the rows matters, since one gate or one shared state
// lives through the whole loop. The fixture gives each test its own state, logging into a
// temporary folder.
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
    // Only a due request is marked, so a refusal doesn't push the next one back: channel 3, marked
    // at 10'000, is refused at 10'100 and due again at 10'400.
    if (s.due) gate.mark(s.ch, s.now);
  }
}

class EventPulse : public ::testing::Test {
 protected:
  test::TempDir dir_;
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");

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
  // Channels without a mapping use their number as node. The second event on channel 3 raises
  // resends to 2, while the two on channel 7 both give 1.
  const Case cases[] = {{3, "B", "1"}, {3, "B", "2"}, {2, "2", "1"}, {7, "X", "1"},
                        {7, "X", "1"}, {6, "6", "1"}, {0, "0", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(+c.ch);
    const Pulse p = event_pulse(*shared_, event(c.ch));
    EXPECT_EQ(p.node, c.node);
    EXPECT_EQ(p.resends, c.resends);
    EXPECT_EQ(p.time_ticks, event_time_ms(event(c.ch)));
    EXPECT_EQ(p.battery_level, "5");
    EXPECT_EQ(p.rssi, "79");
    EXPECT_EQ(p.channel, c.ch);
    EXPECT_EQ(p.input, 4);
  }
}

}  // namespace
}  // namespace parvolo
