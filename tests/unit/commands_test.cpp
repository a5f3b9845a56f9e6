// Dispatch: names, argument conversion texts and the state commands' answers.
#include "core/commands/commands.hpp"

#include <gtest/gtest.h>

#include "core/bus/hub.hpp"
#include "core/platform/runtime.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Sends commands by name with their arguments as JSON text through dispatch_text and compares the
// answers as strings. Arguments are converted to C++ types first, and a failed conversion becomes
// the error text without changing the state. The commands work on what managed_ holds: the hub, on
// which the tests can subscribe, and the shared state with the event log. The later tests call
// convert_arg and Args directly to cover the conversions themselves.
class Commands : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Stands before managed_, which takes its executor, and so is also destroyed after it.
  Runtime runtime_{1};
  std::shared_ptr<WsHub> hub_ = std::make_shared<WsHub>();
  Managed managed_ = make_managed(hub_, make_shared_state(dir_.path() / "event_log.jsonl"),
                                  std::make_shared<Application>(), runtime_.executor());

  // Calls a main-thread command and returns "ok:<json>" or "error:<text>".
  std::string call(std::string_view name, std::string_view args) {
    // Stays in place if no reply arrives, and then matches no expected answer. The callback writes
    // to this local by reference, so call is only for commands that reply before dispatch_text
    // returns.
    std::string answer = "<no reply>";
    dispatch_text(managed_, name, args,
                  [&](CommandResult r) { answer = r ? "ok:" + result_text(*r) : "error:" + r.error(); });
    return answer;
  }
};

TEST_F(Commands, AnswersAndRejections) {
  struct Case {
    const char* name;
    const char* command;
    const char* args;
    const char* answer;
  };
  // Keys are case-sensitive, so "Payload" counts as missing, while a payload that is present but
  // null is a value. Errors inside a list name the argument, not the element. The byte list fails
  // in conversion, so that case needs no serial port.
  const Case cases[] = {
      {"unknown name", "nope", "{}", "error:Command nope not found"},
      {"names are case-sensitive", "Get_Event_Log", "{}", "error:Command Get_Event_Log not found"},
      {"empty body means no arguments", "get_event_log", "", "ok:[]"},
      {"mapping entry without mapped", "set_mapping", R"({"entries":[{"source":"1"}]})",
       "error:invalid args `entries` for command `set_mapping`: missing field `mapped`"},
      {"mapping entries not a list", "set_mapping", R"({"entries":{"source":"1","mapped":"A"}})",
       "error:invalid args `entries` for command `set_mapping`: invalid type: map, expected a sequence"},
      {"mapping source not text", "set_mapping", R"({"entries":[{"source":1,"mapped":"A"}]})",
       "error:invalid args `entries` for command `set_mapping`: invalid type: integer `1`, expected a string"},
      {"missing entries", "set_mapping", "{}",
       "error:invalid args `entries` for command `set_mapping`: missing required key entries"},
      {"missing payload", "push_output", R"({"Payload":1})",
       "error:invalid args `payload` for command `push_output`: missing required key payload"},
      {"null payload is a value", "push_output", R"({"payload":null})", "ok:null"},
      {"arguments not JSON", "get_mapping", "{",
       "error:invalid args for command `get_mapping`: the arguments are not JSON"},
      {"a fraction among the bytes", "serial_write_bytes", R"({"data":[16,1.5]})",
       "error:invalid args `data` for command `serial_write_bytes`: invalid type: floating point `1.5`, expected u8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call(c.command, c.args), c.answer);
  }
}

TEST_F(Commands, RejectedMappingLeavesTheOldOneInPlace) {
  // " 1 " is trimmed to "1", so the second entry replaces A with B, and the entry whose mapped
  // text is blank is dropped. One entry is left of three.
  ASSERT_EQ(
      call("set_mapping",
           R"({"entries":[{"source":" 1 ","mapped":"A"},{"source":"1","mapped":"B"},{"source":"x","mapped":" "}]})"),
      "ok:null");
  EXPECT_EQ(call("get_mapping", ""), R"(ok:[{"source":"1","mapped":"B"}])");
  // The first entry is good and the second lacks its mapped text. Neither may be applied, or 2
  // would show up in the answer below.
  EXPECT_NE(call("set_mapping", R"({"entries":[{"source":"2","mapped":"C"},{"source":"3"}]})").find("error:"),
            std::string::npos);
  EXPECT_EQ(call("get_mapping", ""), R"(ok:[{"source":"1","mapped":"B"}])");
}

TEST_F(Commands, PushOutputSortsMembersAtEveryLevel) {
  // Subscribed before the push, so that the message reaches this subscriber.
  auto sub = hub_->subscribe();
  ASSERT_EQ(call("push_output", R"({"payload":{"rider":"R","horse":"H","z":{"b":1,"a":[{"d":1,"c":2}]}}})"), "ok:null");
  auto r = sub->try_receive();
  ASSERT_TRUE(r && r->text);
  // Members are sorted even in objects inside a list, but the list keeps its own order. The outer
  // object is sorted too, which puts payload before type.
  EXPECT_EQ(*r->text, R"({"payload":{"horse":"H","rider":"R","z":{"a":[{"c":2,"d":1}],"b":1}},"type":"output"})");
}

TEST_F(Commands, EventLogAnswerKeepsRecordMemberOrder) {
  // Put straight into the shared state, with no competition set, which the answer shows as null.
  managed_.shared->lock()->push_entry_dedup(Activation{.time_ticks = 1, .kind = "k"});
  // Unlike pushed output, records are not sorted: type stays before payload and timeTicks before
  // kind.
  EXPECT_EQ(call("get_event_log", "{}"),
            R"(ok:[{"type":"Activation","payload":{"timeTicks":1,"kind":"k","competitionId":null}}])");
  EXPECT_EQ(call("clear_event_log", "{}"), "ok:null");
  EXPECT_EQ(call("get_event_log", "{}"), "ok:[]");
}

TEST(CommandArgs, Conversions) {
  using nlohmann::json;
  // The largest 32-bit value passes, and one more is refused instead of wrapping to 0. Nothing is
  // coerced either: 1.5 is not cut to 1, and the number 1 is not a boolean.
  EXPECT_EQ(convert_arg<std::uint32_t>(json(4294967295u)).value(), 4294967295u);
  EXPECT_FALSE(convert_arg<std::uint32_t>(json(4294967296ull)));
  EXPECT_FALSE(convert_arg<std::uint32_t>(json(-1)));
  EXPECT_FALSE(convert_arg<std::uint32_t>(json(1.5)));
  EXPECT_FALSE(convert_arg<std::string>(json(3)));
  EXPECT_FALSE(convert_arg<std::string>(json(nullptr)));
  EXPECT_FALSE(convert_arg<bool>(json(1)));

  const json args = json::parse(R"({"port":"x","dtr_on_connect":true,"flag":null})");
  const Args a("start_connector", args);
  // An optional argument that is absent or null is empty without an error. Only a value of the
  // wrong type, like the text in port below, is refused.
  EXPECT_EQ(a.get_optional<bool>("dtrOnConnect").value(), std::nullopt) << "snake case is another key";
  EXPECT_EQ(a.get_optional<bool>("flag").value(), std::nullopt);
  EXPECT_EQ(a.get_optional<bool>("port").error(),
            "invalid args `port` for command `start_connector`: invalid type: string \"x\", expected a boolean");
}

// Only whole numbers from 0 to 255 are bytes: anything else is refused, never
// cut or wrapped into one.
TEST(CommandArgs, ByteLists) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::uint8_t> bytes;
    const char* error;  // nullptr: accepted
  };
  // Several refused values would look like good bytes after a plain cast: 256 would become 0, -1
  // would become 255, and 255.9 would be cut to 255. One bad element refuses the whole list, even
  // after good ones.
  const Case cases[] = {
      {"bounds", "[0,255]", {0, 255}, nullptr},
      {"empty", "[]", {}, nullptr},
      {"too large", "[256]", {}, "invalid value: integer `256`, expected u8"},
      {"negative", "[-1]", {}, "invalid value: integer `-1`, expected u8"},
      {"a fraction", "[1.5]", {}, "invalid type: floating point `1.5`, expected u8"},
      {"a fraction below a byte", "[0.5]", {}, "invalid type: floating point `0.5`, expected u8"},
      {"a fraction after good bytes", "[16,2,255.9]", {}, "invalid type: floating point `255.9`, expected u8"},
      {"a number as text", "[\"1\"]", {}, "invalid type: string \"1\", expected u8"},
      {"a boolean", "[true]", {}, "invalid type: boolean `true`, expected u8"},
      {"a text instead of a list", "\"AB\"", {}, "invalid type: string \"AB\", expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed from text, so that 1.5 and 256 arrive with the JSON number types real arguments have.
    const auto got = convert_arg<std::vector<std::uint8_t>>(nlohmann::json::parse(c.value));
    if (c.error) {
      // The message is built only when the assertion fails, which is when got holds a value, so
      // *got is valid there. The same goes for got.error() in the other branch.
      ASSERT_FALSE(got) << "accepted as " << ::testing::PrintToString(*got);
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.bytes);
    }
  }
}

}  // namespace
}  // namespace parvolo
