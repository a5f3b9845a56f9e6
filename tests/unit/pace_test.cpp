// Pace: the runningTime pace a client asks for in its bus address, and which
// texts it then gets, as tables.
#include "core/bus/pace.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

using namespace std::chrono_literals;

TEST(Pace, TheBusAddressAsksForAPaceOrForEveryTick) {
  struct Case {
    const char* target;
    std::chrono::milliseconds pace;
  };
  // 0ms stands for no pace, whether none was asked for or the request is invalid. A pace needs a
  // whole number above zero with the unit ms or s and may be at most 60 seconds. The name must
  // match exactly, case included, and of two settings the first one counts.
  const Case cases[] = {
      {"/", 0ms},
      {"/?runningTime=100ms", 100ms},
      {"/?runningTime=2s", 2000ms},
      {"/?ws=x&runningTime=250ms&other", 250ms},
      {"/?runningTime=100ms&runningTime=5ms", 100ms},
      {"/?runningTime=60000ms", 60000ms},
      {"/?runningTime=60s", 60000ms},
      // Invalid: every tick.
      {"/?runningTime=60001ms", 0ms},
      {"/?runningTime=61s", 0ms},
      {"/?runningTime=100", 0ms},
      {"/?runningTime=100us", 0ms},
      {"/?runningTime=1.5s", 0ms},
      {"/?runningTime=-5ms", 0ms},
      {"/?runningTime=abc", 0ms},
      {"/?runningTime=", 0ms},
      {"/?runningTime=0ms", 0ms},
      {"/?runningTime=99999999999999999999ms", 0ms},
      {"/?runningtime=100ms", 0ms},
      {"/?xrunningTime=100ms", 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(running_time_pace(c.target), c.pace);
  }
}

// One text as the client's delivery sees it.
struct Sent {
  const char* name;  // "t<ms>" a tick, anything else a pulse
  int at_ms;
  // False in the cases for a tick that has a later tick waiting after it. The default is a client
  // that keeps up.
  bool newest = true;
  // How many texts still wait after this one.
  std::uint64_t behind = 0;
};

std::string text_of(const Sent& s) {
  // Pace is handed only the text, so the kind of message has to be told from the JSON itself.
  if (s.name[0] == 't')
    return R"({"type":"runningTime","payload":{"time":"00:00:00.000","ticks":)" + std::to_string(s.at_ms) + "}}";
  return R"({"type":"pulse","payload":{"timeTicks":1,"node":")" + std::string(s.name) + R"("}})";
}

TEST(Pace, ClientsGetEveryTextAndTicksAtTheirPace) {
  struct Case {
    const char* name;
    const char* target;
    std::vector<Sent> sent;
    std::vector<std::string> kept;
  };
  const std::vector<Sent> every_10ms = {{"t0", 0},     {"t10", 10},   {"t20", 20},   {"t90", 90},  {"t100", 100},
                                        {"t110", 110}, {"t190", 190}, {"t200", 200}, {"t210", 210}};
  // At 100 ms, t0 is kept and t100 is next; t190 is only 90 later and is dropped. The period has
  // no fixed grid: after t105, t200 comes 95 later and is dropped, and t205 is kept. A tick
  // skipped for being stale starts no period, so t2 is kept at the same moment as t0 was dropped.
  // Without a pace the border lies between 64 and 65 texts behind.
  const Case cases[] = {
      {"no pace asked: every tick",
       "/",
       every_10ms,
       {"t0", "t10", "t20", "t90", "t100", "t110", "t190", "t200", "t210"}},
      {"an invalid pace: every tick",
       "/?runningTime=fast",
       every_10ms,
       {"t0", "t10", "t20", "t90", "t100", "t110", "t190", "t200", "t210"}},
      {"100 ms: the first tick at once, then one a period", "/?runningTime=100ms", every_10ms, {"t0", "t100", "t200"}},
      {"a pulse between two kept ticks keeps its place",
       "/?runningTime=100ms",
       {{"t0", 0}, {"t10", 10}, {"A", 15}, {"t20", 20}, {"t100", 100}, {"B", 105}, {"C", 106}, {"t110", 110}},
       {"t0", "A", "t100", "B", "C"}},
      {"the period counts from the tick last kept",
       "/?runningTime=100ms",
       {{"t0", 0}, {"t95", 95}, {"t105", 105}, {"t200", 200}, {"t205", 205}},
       {"t0", "t105", "t205"}},
      {"a paced client behind gets the newest tick only",
       "/?runningTime=100ms",
       {{"t0", 0, false, 3}, {"A", 0, true, 2}, {"t1", 0, false, 1}, {"t2", 0, true, 0}},
       {"A", "t2"}},
      {"an unpaced client far behind skips stale ticks, never a pulse",
       "/",
       {{"t0", 0, false, 100}, {"A", 0, true, 99}, {"t1", 0, false, 65}, {"t2", 0, false, 64}, {"t3", 0, true, 0}},
       {"A", "t2", "t3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Pace for each case, because it remembers when it last kept a tick.
    Pace pace(running_time_pace(c.target));
    std::vector<std::string> kept;
    for (const auto& s : c.sent) {
      // The time is passed in from the table, so no case waits. The texts must be offered in the
      // order they were sent.
      if (pace.keep(text_of(s), s.newest, s.behind, std::chrono::milliseconds(s.at_ms))) kept.push_back(s.name);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
}  // namespace parvolo
