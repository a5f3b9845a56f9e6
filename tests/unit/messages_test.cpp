// Exact wire text of the bridge's own messages.
#include "core/protocol/messages.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Encodes one message of each kind and compares the whole JSON text, so member order, number or
// string type and escaping are all fixed, not just the content. A change in any of them fails
// here.
TEST(Messages, EncodesEachVariantExactly) {
  struct Case {
    const char* name;
    Outgoing message;
    const char* text;
  };
  // Ticks are milliseconds since midnight: 51,307,250 is 14 h (50,400,000) + 15 min (900,000) +
  // 7.250 s. An unset channel or input is left out, but an input of 0 is set and must be written.
  const Case cases[] = {
      {"running time", running_time_at(51'307'250),
       R"({"type":"runningTime","payload":{"time":"14:15:07.250","ticks":51307250}})"},
      {"pulse without channel and input has five members",
       Pulse{.time_ticks = 5, .node = "2", .resends = "1", .battery_level = "5", .rssi = "95"},
       R"({"type":"pulse","payload":{"timeTicks":5,"node":"2","resends":"1","batteryLevel":"5","RSSI":"95"}})"},
      {"pulse from the device",
       Pulse{
           .time_ticks = 1, .node = "B", .resends = "2", .battery_level = "5", .rssi = "79", .channel = 3, .input = 0},
       R"({"type":"pulse","payload":{"timeTicks":1,"node":"B","resends":"2","batteryLevel":"5","RSSI":"79","channel":3,"input":0}})"},
      {"serial escapes quotes, backslashes and controls, keeps UTF-8",
       Serial{.len = 6, .ascii = "a\"\\\x01\n é", .hex = "61"},
       "{\"type\":\"serial\",\"payload\":{\"len\":6,\"ascii\":\"a\\\"\\\\\\u0001\\n \xC3\xA9\",\"hex\":\"61\"}}"},
      {"cmd", Cmd{.cmd = "trigger", .node = 4}, R"({"type":"cmd","payload":{"cmd":"trigger","node":4}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.message), c.text);
  }
}

TEST(Messages, InvalidUtf8IsReplacedNotFatal) {
  // The byte FF never occurs in valid UTF-8; EF BF BD is the replacement character U+FFFD in
  // UTF-8.
  const auto text = encode(Serial{.len = 1, .ascii = std::string("\xFF"), .hex = "FF"});
  EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
}

}  // namespace
}  // namespace parvolo
