// The event recorder's and the trigger task's handling of bus texts.
#include "core/state/bus_records.hpp"

#include <gtest/gtest.h>

#include "core/protocol/clock.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Feeds raw JSON texts to record_message and trigger_pulse_for and checks what they leave in the
// shared state or return. An output message stores a context of rider, horse and competition,
// which later pulses copy into their rows, so the order of messages matters. Trigger requests
// count up per node slot in the same state. Each test gets a fresh fixture, and with it an empty
// log and zeroed counters. parse_node_slot, which needs no state, is tested on its own at the end.
class Listeners : public ::testing::Test {
 protected:
  // Must stay above shared_: members are built in order, and shared_ takes its log path from this
  // directory. On the way out the directory goes last.
  test::TempDir dir_;
  SharedHandle shared_ = make_shared_state(dir_.path() / "event_log.jsonl");

  // Returns a copy, made before the temporary from lock() ends, so the tests can look through the
  // entries without holding it.
  std::vector<LogEntry> event_log() { return shared_->lock()->event_log; }
};

TEST_F(Listeners, RecorderStampsPulsesFromTheirPayload) {
  struct Case {
    const char* name;
    const char* text;
    bool recorded;
    std::optional<std::uint64_t> ticks;  // nothing: the local clock at the time
    const char* node;
  };
  const Case cases[] = {
      {"ticks and node", R"({"type":"pulse","payload":{"timeTicks":45296789,"node":"A"}})", true, 45'296'789, "A"},
      {"no node", R"({"type":"pulse","payload":{"timeTicks":3}})", true, 3, ""},
      {"node not text", R"({"type":"pulse","payload":{"timeTicks":4,"node":3}})", true, 4, ""},
      {"no ticks", R"({"type":"pulse","payload":{"node":"B"}})", true, std::nullopt, "B"},
      {"negative ticks", R"({"type":"pulse","payload":{"timeTicks":-5,"node":"C"}})", true, std::nullopt, "C"},
      {"fractional ticks", R"({"type":"pulse","payload":{"timeTicks":2.5,"node":"D"}})", true, std::nullopt, "D"},
      {"ticks as text", R"({"type":"pulse","payload":{"timeTicks":"7","node":"E"}})", true, std::nullopt, "E"},
      {"payload not an object", R"({"type":"pulse","payload":[1]})", true, std::nullopt, ""},
      {"no payload", R"({"type":"pulse"})", false, {}, ""},
      {"type in capitals", R"({"type":"Pulse","payload":{"timeTicks":1,"node":"A"}})", false, {}, ""},
      {"type written with an escape", R"({"type":"p\u0075lse","payload":{"timeTicks":9,"node":"F"}})", true, 9, "F"},
      {"type after the payload, spaced", R"({ "payload" : {"timeTicks":8}, "type" : "pulse" })", true, 8, ""},
      {"pulse only as a value inside", R"({"type":"score","payload":{"kind":"pulse","timeTicks":1}})", false, {}, ""},
      {"tick", R"({"type":"runningTime","payload":{"time":"12:00:00.000","ticks":1}})", false, {}, ""},
      {"not JSON", "pulse", false, {}, ""},
      {"not an object", R"(["pulse"])", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is shared by all cases, so the log is emptied to let the size check below see this
    // case alone.
    shared_->lock()->event_log.clear();
    // Readings on both sides of the call bracket the stamp, so a row without usable ticks can be
    // checked without knowing its exact time.
    const auto before = local_clock_ms();
    record_message(*shared_, c.text);
    const auto after = local_clock_ms();
    auto entries = event_log();
    // Has to be an ASSERT: the code below reads entries[0], which does not exist if nothing was
    // recorded.
    ASSERT_EQ(entries.size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    const auto& row = std::get<PulseRow>(entries[0]);
    if (c.ticks) {
      EXPECT_EQ(row.time_ticks, *c.ticks);
    } else {
      EXPECT_GE(row.time_ticks, before);
      EXPECT_LE(row.time_ticks, after);
    }
    // Checked against the row's own ticks, so it also holds for rows stamped by the local clock.
    // For 45296789 the text is 12:34:56.789.
    EXPECT_EQ(row.time, time_text(row.time_ticks));
    EXPECT_EQ(row.node, c.node);
  }
}

TEST_F(Listeners, OutputSetsTheContextThatLaterPulsesCarry) {
  record_message(*shared_, R"({"type":"output","payload":{"rider":"Ann","horse":"Bolt","competitionId":12}})");
  record_message(*shared_, R"({"type":"pulse","payload":{"timeTicks":1,"node":"A"}})");
  // A member that is missing or of another type clears the stored value.
  record_message(*shared_, R"({"type":"output","payload":{"horse":"Zed","competitionId":-1}})");
  record_message(*shared_, R"({"type":"pulse","payload":{"timeTicks":2,"node":"A"}})");

  // Both rows are read after the context has changed. The first must still say Ann, Bolt and 12,
  // so a row keeps the values it was recorded with. In the second, the missing rider and the -1,
  // which is no unsigned number, are both empty.
  auto entries = event_log();
  ASSERT_EQ(entries.size(), 2u);
  const auto& first = std::get<PulseRow>(entries[0]);
  EXPECT_EQ(first.rider, "Ann");
  EXPECT_EQ(first.horse, "Bolt");
  EXPECT_EQ(first.competition_id, 12u);
  const auto& second = std::get<PulseRow>(entries[1]);
  EXPECT_EQ(second.rider, std::nullopt);
  EXPECT_EQ(second.horse, "Zed");
  EXPECT_EQ(second.competition_id, std::nullopt);
}

TEST_F(Listeners, ActivationCarriesItsOwnMessagesCompetition) {
  // Sets the context to 5 and adds no row, as no node is activated. The next message brings its
  // own 6, which the row must carry instead of 5. The third has a number where the node's text
  // belongs and adds nothing, so one entry is left.
  record_message(*shared_, R"({"type":"output","payload":{"competitionId":5}})");
  record_message(*shared_, R"({"type":"output","payload":{"competitionId":6,"nodeActivated":"start"}})");
  record_message(*shared_, R"({"type":"output","payload":{"nodeActivated":7}})");
  auto entries = event_log();
  ASSERT_EQ(entries.size(), 1u);
  const auto& a = std::get<Activation>(entries[0]);
  EXPECT_EQ(a.kind, "start");
  EXPECT_EQ(a.competition_id, 6u);
}

TEST_F(Listeners, OutputIsReadWhateverWayItsTypeIsWritten) {
  record_message(*shared_, R"({"type":"\u006futput","payload":{"competitionId":8,"nodeActivated":"finish"}})");
  record_message(*shared_, R"({"payload":{"competitionId":9,"nodeActivated":"start"},"type":"output"})");
  record_message(*shared_, R"({"type":"outputs","payload":{"competitionId":10,"nodeActivated":"start"}})");
  auto entries = event_log();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(std::get<Activation>(entries[0]).competition_id, 8u);
  EXPECT_EQ(std::get<Activation>(entries[1]).competition_id, 9u);
}

TEST_F(Listeners, TriggerRequestsAndTheirCounts) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::string> node;  // nothing: no pulse at all
    const char* resends;
  };
  // The cases build on each other, since the counters are not reset between them: node 3 as a
  // number gives "1", then "3" as text gives "2" on the same slot. The order of the rows is
  // therefore part of the expected values. A node given as text is echoed unchanged, even " 2 " or
  // "+4", and only the slot is read from its trimmed form. A number must be whole and not
  // negative: -1 gives no pulse, though the text "-1" does.
  const Case cases[] = {
      {"number node", R"({"type":"cmd","payload":{"cmd":"trigger","node":3}})", "3", "1"},
      {"text node on the same slot", R"({"type":"cmd","payload":{"cmd":"trigger","node":"3"}})", "3", "2"},
      {"capitals", R"({"type":"cmd","payload":{"cmd":"TRIGGER","node":1}})", "1", "1"},
      {"first letter capital", R"({"type":"cmd","payload":{"cmd":"Trigger","node":1}})", "1", "2"},
      {"spaces kept in node, slot from trimmed text", R"({"type":"cmd","payload":{"cmd":"trigger","node":" 2 "}})",
       " 2 ", "1"},
      {"plus sign", R"({"type":"cmd","payload":{"cmd":"trigger","node":"+4"}})", "+4", "1"},
      {"minus one text", R"({"type":"cmd","payload":{"cmd":"trigger","node":"-1"}})", "-1", "1"},
      {"zero", R"({"type":"cmd","payload":{"cmd":"trigger","node":0}})", "0", "1"},
      {"six", R"({"type":"cmd","payload":{"cmd":"trigger","node":"6"}})", "6", "1"},
      {"over 255", R"({"type":"cmd","payload":{"cmd":"trigger","node":"300"}})", "300", "1"},
      {"letter", R"({"type":"cmd","payload":{"cmd":"trigger","node":"A"}})", "A", "1"},
      {"empty", R"({"type":"cmd","payload":{"cmd":"trigger","node":""}})", "", "1"},
      {"lone sign", R"({"type":"cmd","payload":{"cmd":"trigger","node":"+"}})", "+", "1"},
      {"word with a trailing space", R"({"type":"cmd","payload":{"cmd":"trigger ","node":1}})", std::nullopt, ""},
      {"type in capitals", R"({"type":"CMD","payload":{"cmd":"trigger","node":1}})", std::nullopt, ""},
      {"negative number", R"({"type":"cmd","payload":{"cmd":"trigger","node":-1}})", std::nullopt, ""},
      {"fractional number", R"({"type":"cmd","payload":{"cmd":"trigger","node":2.5}})", std::nullopt, ""},
      {"boolean", R"({"type":"cmd","payload":{"cmd":"trigger","node":true}})", std::nullopt, ""},
      {"missing node", R"({"type":"cmd","payload":{"cmd":"trigger"}})", std::nullopt, ""},
      {"type written with an escape", R"({"type":"c\u006dd","payload":{"cmd":"trigger","node":5}})", "5", "1"},
      {"type after the payload, spaced", R"({"payload":{"cmd":"trigger","node":5} , "type" : "cmd"})", "5", "2"},
      {"other type with the same payload", R"({"type":"note","payload":{"cmd":"trigger","node":5}})", std::nullopt, ""},
      {"not JSON", "trigger 1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The time is passed in, so the whole pulse text can be compared exactly.
    auto pulse = trigger_pulse_for(*shared_, c.text, 1234);
    ASSERT_EQ(pulse.has_value(), c.node.has_value()) << pulse.value_or("");
    if (!pulse) continue;
    // An ordered_json keeps members in the order written here, whereas plain json would sort them.
    // The comparison is on text, so it also fixes the member order and that resends is a string.
    const auto expected =
        nlohmann::ordered_json{
            {"type", "pulse"},
            {"payload",
             {{"timeTicks", 1234}, {"node", *c.node}, {"resends", c.resends}, {"batteryLevel", "5"}, {"RSSI", "95"}}}}
            .dump();
    EXPECT_EQ(*pulse, expected);
  }
  // Nodes 1, 3 and 5 were triggered twice, 2 and 4 once. The requests for 0, 6, 300 and the texts
  // that are no number were answered with "1" but left no count, so index 0 stays zero.
  EXPECT_EQ(shared_->lock()->pulse_counters, (std::array<std::uint32_t, 6>{0, 2, 1, 2, 1, 2}));
}

TEST(NodeSlot, ReadsAnUnsignedByte) {
  struct Case {
    const char* text;
    std::optional<int> slot;
  };
  // Blanks around the number, leading zeros and a single plus are accepted. Any minus is refused,
  // even in "-0". Values above 255 give nothing instead of wrapping: 256 must not turn into slot
  // 0, and the last text is too large even for 64 bits.
  const Case cases[] = {{"5", 5},
                        {"+5", 5},
                        {" 5\t", 5},
                        {"005", 5},
                        {"255", 255},
                        {"256", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"-0", std::nullopt},
                        {"5a", std::nullopt},
                        {"++5", std::nullopt},
                        {"99999999999999999999", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto slot = parse_node_slot(c.text);
    // Widened to int so that both sides of the comparison have the same optional type.
    EXPECT_EQ(slot ? std::optional<int>(*slot) : std::nullopt, c.slot);
  }
}

}  // namespace
}  // namespace parvolo
