// The outage history: outages that begin and end, one open per cause, what a
// crash left open, the bound, a damaged file, clearing.
#include "core/state/outage_log.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

using Cause = OutageCause;

// "cause start-end detail", newest first; "…" for an outage that lasts.
std::vector<std::string> shown(const OutageLog& log) {
  std::vector<std::string> out;
  for (const auto& o : log.newest_first()) {
    // An outage without an end prints "…" where its end would stand. An empty detail drops its
    // leading space too, so the bus outage reads "bus 1200-1300" with nothing after it.
    out.push_back(std::string(cause_name(o.cause)) + " " + std::to_string(o.start_ms) + "-" +
                  (o.end_ms ? std::to_string(*o.end_ms) : "…") + (o.detail.empty() ? "" : " " + o.detail));
  }
  return out;
}

class Outages : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Built from dir_, so dir_ must stay declared above it: members are initialised in the order of
  // their declaration. The fixture only names the path and does not create the "state" folder
  // itself.
  std::filesystem::path file_ = dir_.path() / "state" / outage_log_file_name;
};

TEST_F(Outages, EachCauseHasAtMostOneOpenAndEndsOnlyItsOwn) {
  OutageLog log(file_);
  struct Step {
    const char* what;
    std::function<void(OutageLog&)> act;
    // The whole history after the step, newest start first, so a step that should change nothing
    // repeats the list of the step before.
    std::vector<std::string> history;
  };
  // All steps act on the one log, and each builds on what the earlier ones left, so they cannot be
  // reordered or run alone. For example, the device lost at 4000 is a new outage only because the
  // one from 1000 was ended at 2500.
  const Step steps[] = {
      {"device lost",
       [](auto& l) { l.begin(Cause::device, "Input/output error", 1000); },
       {"device 1000-… Input/output error"}},
      {"lost again while out: the same outage",
       [](auto& l) { l.begin(Cause::device, "another device on /dev/ttyUSB0", 1500); },
       {"device 1000-… Input/output error"}},
      {"the competition software comes back: nothing of its was open",
       [](auto& l) { l.end(Cause::competition_software, 1600); },
       {"device 1000-… Input/output error"}},
      {"the competition software leaves",
       [](auto& l) { l.begin(Cause::competition_software, "10.0.0.2:5000", 2000); },
       {"competitionSoftware 2000-… 10.0.0.2:5000", "device 1000-… Input/output error"}},
      {"the device is back",
       [](auto& l) { l.end(Cause::device, 2500); },
       {"competitionSoftware 2000-… 10.0.0.2:5000", "device 1000-2500 Input/output error"}},
      {"the window's bus outage, told afterwards, takes its place by its start",
       [](auto& l) { ASSERT_TRUE(l.record(Cause::bus, 1200, 1300, 3000)); },
       {"competitionSoftware 2000-… 10.0.0.2:5000", "bus 1200-1300", "device 1000-2500 Input/output error"}},
      {"the device lost anew: a new outage",
       [](auto& l) { l.begin(Cause::device, "gone", 4000); },
       {"device 4000-… gone", "competitionSoftware 2000-… 10.0.0.2:5000", "bus 1200-1300",
        "device 1000-2500 Input/output error"}},
      {"an orderly stop ends both at once",
       [](auto& l) { l.finish(5000); },
       {"device 4000-5000 gone", "competitionSoftware 2000-5000 10.0.0.2:5000", "bus 1200-1300",
        "device 1000-2500 Input/output error"}},
      {"connections closing on the way out are no outage",
       [](auto& l) { l.begin(Cause::competition_software, "10.0.0.2:5001", 5001); },
       {"device 4000-5000 gone", "competitionSoftware 2000-5000 10.0.0.2:5000", "bus 1200-1300",
        "device 1000-2500 Input/output error"}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    // The ASSERT_TRUE in the bus step returns from its lambda only, so the comparison of the
    // history still runs after a failed record.
    s.act(log);
    EXPECT_EQ(shown(log), s.history);
  }
  // Ids in the order they were told, whatever their start.
  std::vector<std::uint64_t> ids;
  for (const auto& o : log.newest_first()) ids.push_back(o.id);
  // By start the history runs 4000, 2000, 1200, 1000. The bus outage was told third but started
  // second, hence 3 before 1. That the competition software got 2 shows that the repeated device
  // loss at 1500 used up no id.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 2, 3, 1}));

  OutageLog restarted(file_);
  // The load time must not show in the result: finish has ended both open outages, so nothing is
  // left for load to end at 9000.
  restarted.load(9000);
  EXPECT_EQ(restarted.newest_first(), log.newest_first()) << "the file holds what the history held";
}

TEST_F(Outages, ReportedTimesMustMakeSense) {
  OutageLog log;
  // A fixed now, handed to record with each call, keeps the limits exact to the millisecond and
  // free of the machine's clock.
  const std::uint64_t now = 1'766'059'200'000;
  struct Case {
    const char* what;
    std::uint64_t start, end;
    const char* error;  // nullptr: recorded
  };
  // Both limits are inclusive: an end exactly clock_slack_ms ahead of now is recorded and one
  // millisecond more is refused, and an outage may end at the very moment it starts.
  const Case cases[] = {
      {"ends before it starts", now - 10, now - 20, "an outage cannot end before it starts"},
      {"ends in the future", now - 10, now + OutageLog::clock_slack_ms + 1, "an outage cannot end in the future"},
      {"a clock a little ahead is forgiven", now - 10, now + OutageLog::clock_slack_ms, nullptr},
      {"no time at all", now, now, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto recorded = log.record(Cause::bus, c.start, c.end, now);
    if (c.error) {
      ASSERT_FALSE(recorded);
      EXPECT_EQ(recorded.error(), c.error);
    } else {
      EXPECT_TRUE(recorded);
    }
  }
  // The two accepted cases only: a refused report leaves nothing in the history.
  EXPECT_EQ(log.newest_first().size(), 2u);
}

// A crash leaves outages open in the file: the next start ends them at its
// own time, once, and says so in the file.
TEST_F(Outages, WhatACrashLeftOpenEndsAtTheNextStart) {
  {
    // The crash is played by letting the log go out of scope without finish. Were the open outages
    // ended on destruction, the ends at 7000 expected below would not come out.
    OutageLog crashed(file_);
    crashed.load(100);
    crashed.begin(Cause::device, "Input/output error", 1000);
    crashed.begin(Cause::competition_software, "10.0.0.2:5000", 2000);
    // Times come from the caller and need not rise from call to call. This ends the first device
    // outage, so that the begin at 3000 opens a second one instead of being taken for the same.
    crashed.end(Cause::device, 1500);
    crashed.begin(Cause::device, "Input/output error", 3000);
  }
  OutageLog started(file_);
  // Gives the end 7000 to the two outages still open and leaves the one that ended at 1500 as it
  // is.
  started.load(7000);
  const std::vector<std::string> ended = {"device 3000-7000 Input/output error",
                                          "competitionSoftware 2000-7000 10.0.0.2:5000",
                                          "device 1000-1500 Input/output error"};
  EXPECT_EQ(shown(started), ended);
  started.begin(Cause::device, "again", 8000);
  EXPECT_EQ(shown(started).front(), "device 8000-… again") << "a new outage, not the one of before the crash";

  OutageLog again(file_);
  // Had the first start kept its ends in memory only, this load would end the device outage of
  // 3000 at 9000 instead of 7000. The outage begun at 8000 now stands in front, so the one
  // compared is at index 1.
  again.load(9000);
  EXPECT_EQ(shown(again)[1], ended[0]) << "the end given at the start was saved";
}

TEST_F(Outages, OnlyTheNewestAreKeptAndIdsGoOn) {
  OutageLog log(file_);
  // Twenty more than fit, with starts 10 apart and each ending 5 after its start.
  for (std::uint64_t i = 1; i <= OutageLog::kept + 20; ++i)
    ASSERT_TRUE(log.record(Cause::bus, i * 10, i * 10 + 5, 1'000'000));
  auto kept = log.newest_first();
  ASSERT_EQ(kept.size(), OutageLog::kept);
  EXPECT_EQ(kept.front().start_ms, (OutageLog::kept + 20) * 10);
  // Outages 1 to 20 were dropped, so the oldest one left is number 21, which started at 210.
  EXPECT_EQ(kept.back().start_ms, 21u * 10);

  OutageLog restarted(file_);
  restarted.load(2'000'000);
  ASSERT_EQ(restarted.newest_first().size(), OutageLog::kept);
  // Ids up to kept + 20 were handed out although only kept outages are in the file. An id counted
  // from the outages loaded would be kept + 1, which is already taken.
  restarted.begin(Cause::device, "x", 3'000'000);
  EXPECT_EQ(restarted.newest_first().front().id, OutageLog::kept + 21) << "no id is given twice";
}

// Never a crash over the file: a damaged one is set aside as it was, and
// the history starts again beside it.
TEST_F(Outages, ADamagedFileIsSetAsideAndTheHistoryStartsAgain) {
  // The damage goes from text that does not parse, through a wrong outer type, to a single bad
  // field. One bad outage is enough to set the whole file aside; it is not skipped to save the
  // rest.
  const std::pair<const char*, const char*> files[] = {
      {"not JSON", "{\"nextId\": 3, \"outages\": ["},
      {"not the history", "[1, 2, 3]"},
      {"an outage without its cause", R"({"nextId":2,"outages":[{"id":1,"startMs":5,"endMs":null,"detail":""}]})"},
      {"an unknown cause", R"({"nextId":2,"outages":[{"id":1,"cause":"x","startMs":5,"endMs":6,"detail":""}]})"},
      {"a negative time", R"({"nextId":2,"outages":[{"id":1,"cause":"bus","startMs":-5,"endMs":6,"detail":""}]})"},
  };
  // All rounds share file_, so from the second on a ".damaged" file of the round before is already
  // there and must give way to the new one.
  for (const auto& [what, text] : files) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(write_file_atomically(file_, text));
    OutageLog log(file_);
    log.load(1000);
    EXPECT_TRUE(log.newest_first().empty());
    auto aside = file_;
    // += extends the file name itself, where /= would make a path below it.
    aside += ".damaged";
    EXPECT_EQ(read_whole_file(aside).value_or("<none>"), text);
    log.begin(Cause::device, "gone", 2000);
    OutageLog reread(file_);
    reread.load(3000);
    // The outage begun after the damage was written to a file that loads again, and this load
    // ended it at 3000.
    EXPECT_EQ(shown(reread), std::vector<std::string>{"device 2000-3000 gone"});
  }
}

TEST_F(Outages, ClearingKeepsWhatLastsAndSaysWhyItFailed) {
  OutageLog log(file_);
  ASSERT_TRUE(log.record(Cause::bus, 100, 200, 1000));
  log.begin(Cause::device, "gone", 300);
  ASSERT_TRUE(log.clear());
  EXPECT_EQ(shown(log), std::vector<std::string>{"device 300-… gone"}) << "an outage that lasts is still news";
  OutageLog reread(file_);
  reread.load(400);
  // The cleared bus outage is gone from the file as well, or it would be listed here after the
  // device.
  EXPECT_EQ(shown(reread), std::vector<std::string>{"device 300-400 gone"});

  // A state folder that cannot be written: the error, and the history as the file still has it.
  const auto blocked = dir_.path() / "blocked";
  { std::ofstream(blocked) << "a file where the folder should be"; }
  // The parent of this path is a regular file, so no folder can be made there and saving has to
  // fail whatever the user's rights.
  OutageLog stuck(blocked / outage_log_file_name);
  stuck.begin(Cause::device, "gone", 300);
  // Ended on purpose: a clear that worked would remove this outage, so finding it below shows that
  // the failed one took nothing away. Begin and end keep the history in memory even though it
  // cannot be saved.
  stuck.end(Cause::device, 350);
  const auto cleared = stuck.clear();
  ASSERT_FALSE(cleared);
  EXPECT_NE(cleared.error().find(blocked.string()), std::string::npos) << cleared.error();
  EXPECT_EQ(shown(stuck), std::vector<std::string>{"device 300-350 gone"});
}

}  // namespace
}  // namespace parvolo
