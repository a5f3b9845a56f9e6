// Shared: duplicate rule, line mapping, and the event log file's durability
// and ordering.
#include "core/state/shared.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/state/event_log_file.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Reads in binary so line ends are compared as written. A file that cannot be opened also gives an
// empty string, so a test that expects an empty file must check separately that it exists.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PulseRow pulse(std::uint64_t ticks, std::string node) {
  return PulseRow{.time_ticks = ticks, .time = "t", .node = std::move(node)};
}

Activation activation(std::uint64_t ticks, std::string kind) {
  return Activation{.time_ticks = ticks, .kind = std::move(kind)};
}

// Ticks and node decide for a pulse, with letter case significant; the rider is left out. A pulse
// and an activation are never duplicates of each other. As only the last entry is looked at, the
// same pulse is accepted again once another has come between.
TEST(SharedState, DuplicateRuleComparesOnlyWithTheLastEntry) {
  struct Case {
    const char* name;
    std::vector<LogEntry> pushes;
    std::vector<bool> appended;
  };
  const Case cases[] = {
      {"same pulse twice", {pulse(1, "A"), pulse(1, "A")}, {true, false}},
      {"same pulse after another entry", {pulse(1, "A"), pulse(2, "A"), pulse(1, "A")}, {true, true, true}},
      {"node differs", {pulse(1, "A"), pulse(1, "a")}, {true, true}},
      {"pulse and activation with the same ticks", {pulse(1, "A"), activation(1, "A")}, {true, true}},
      {"same activation twice", {activation(7, "start"), activation(7, "start")}, {true, false}},
      {"rider is not compared",
       {PulseRow{.time_ticks = 1, .node = "A", .rider = "x"}, PulseRow{.time_ticks = 1, .node = "A", .rider = "y"}},
       {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own state: the first row ends with pulse(1, "A"), which would make the
    // second row's first push a duplicate. The folder is declared before Shared so that it
    // outlives the log file inside it.
    test::TempDir dir;
    Shared s(dir.path() / "event_log.jsonl");
    std::vector<bool> appended;
    for (const auto& e : c.pushes) appended.push_back(s.push_entry_dedup(e));
    EXPECT_EQ(appended, c.appended);
  }
}

TEST(SharedState, EntriesAreWrittenAsOneCompactLineEach) {
  test::TempDir dir;
  const auto path = dir.path() / "event_log.jsonl";
  Shared s(path);
  // The ticks are the milliseconds of the time beside them: 12:34:56 is 45,296 seconds, and 789
  // more make 45,296,789. The quotes and the é in the rider test the escaping.
  s.push_entry_dedup(PulseRow{.time_ticks = 45'296'789, .time = "12:34:56.789", .node = "A", .rider = "Zoé \"Z\""});
  s.push_entry_dedup(Activation{.time_ticks = 9, .kind = "start", .competition_id = 42});
  s.push_entry_dedup(Activation{.time_ticks = 9, .kind = "start", .competition_id = 43});  // duplicate: no line
  // Pushing does not wait for the disk. The returned future is ready once the lines queued so far
  // have been dealt with, so reading before it could find a shorter file.
  s.event_log_file->flushed().get();
  // Unset fields of a pulse are written as null and not left out. Quotes are escaped, while é
  // stays as plain UTF-8.
  EXPECT_EQ(read_file(path),
            "{\"type\":\"PulseRow\",\"payload\":{\"timeTicks\":45296789,\"time\":\"12:34:56.789\",\"node\":\"A\","
            "\"rider\":\"Zoé \\\"Z\\\"\",\"horse\":null,\"competitionId\":null}}\n"
            "{\"type\":\"Activation\",\"payload\":{\"timeTicks\":9,\"kind\":\"start\",\"competitionId\":42}}\n");
}

TEST(SharedState, ClearEmptiesMemoryAndFileInOrderWithAppends) {
  test::TempDir dir;
  const auto path = dir.path() / "event_log.jsonl";
  auto shared = make_shared_state(path);
  // The 50 writes may still be waiting when the clear starts, which is the case under test. Each
  // lock lasts for its own statement, so none is held when clear_event_log runs.
  for (int i = 0; i < 50; ++i) shared->lock()->push_entry_dedup(pulse(static_cast<std::uint64_t>(i), "A"));
  ASSERT_TRUE(clear_event_log(*shared));
  EXPECT_TRUE(shared->lock()->event_log.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  // Read without a flush on purpose: clear_event_log may return only when the earlier lines are
  // written or dropped and the file is empty.
  EXPECT_EQ(read_file(path), "") << "no line from before the clear may land after it";

  // The log has to remain usable after a clear, and the new line must not bring old ones with it.
  shared->lock()->push_entry_dedup(pulse(99, "B"));
  shared->lock()->event_log_file->flushed().get();
  EXPECT_NE(read_file(path).find("\"node\":\"B\""), std::string::npos);
  EXPECT_EQ(read_file(path).find("\"node\":\"A\""), std::string::npos);
}

TEST(SharedState, ClearOnAnUnwritablePathReportsTheSystemErrorAndStillEmptiesMemory) {
  test::TempDir dir;
  // Nothing creates the missing folder, so opening the file fails with the system's own message.
  auto shared = make_shared_state(dir.path() / "missing-folder" / "event_log.jsonl");
  shared->lock()->push_entry_dedup(pulse(1, "A"));
  auto done = clear_event_log(*shared);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No such file or directory");
  // Memory is emptied even though the file step failed, so an error here does not mean that the
  // entries are still held.
  EXPECT_TRUE(shared->lock()->event_log.empty());
}

TEST(SharedState, AppendFailureKeepsTheEntryInMemory) {
  test::TempDir dir;
  Shared s(dir.path() / "missing-folder" / "event_log.jsonl");
  EXPECT_TRUE(s.push_entry_dedup(pulse(1, "A")));
  // A failed write must still complete the future, without an exception; otherwise this would
  // throw or hang.
  s.event_log_file->flushed().get();
  EXPECT_EQ(s.event_log.size(), 1u);
}

TEST(SharedState, SetMappingTrimsUpperCasesAndLetsTheLastEntryWin) {
  test::TempDir dir;
  Shared s(dir.path() / "e.jsonl");
  // " 1 " and "1" become the same key, so the later " B " wins and is stored as "B". A blank
  // source or a blank name drops the pair. ß becomes SS in upper case, and the mapped name "x"
  // keeps its case.
  s.set_mapping({{" 1 ", "A"}, {"1", " B "}, {"  ", "C"}, {"2", " "}, {"ß", "E1"}, {"abc", "x"}});
  std::map<std::string, std::string> got;
  for (const auto& e : s.mapping_entries()) got[e.source] = e.mapped;
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"1", "B"}, {"SS", "E1"}, {"ABC", "x"}}));
  // The lookup changes its argument to upper case too, or "abc" would miss the stored "ABC".
  EXPECT_EQ(s.mapped_name("abc"), "x");
  EXPECT_EQ(s.mapped_name("7"), std::nullopt);

  s.set_mapping({});
  EXPECT_TRUE(s.mapping_entries().empty()) << "a new mapping replaces the old one";
}

// Slots outside 1 to 5 answer 1 each time and store nothing, which is why the second
// count_pulse(6) is still 1. The array has six places so that a slot number is its own index;
// place 0 stays 0.
TEST(SharedState, PulseCountersUseSlotsOneToFive) {
  test::TempDir dir;
  Shared s(dir.path() / "e.jsonl");
  EXPECT_EQ(s.count_pulse(5), 1u);
  EXPECT_EQ(s.count_pulse(5), 2u);
  EXPECT_EQ(s.count_pulse(0), 1u);
  EXPECT_EQ(s.count_pulse(6), 1u);
  EXPECT_EQ(s.count_pulse(6), 1u);
  EXPECT_EQ(s.pulse_counters, (std::array<std::uint32_t, 6>{0, 0, 0, 0, 0, 2}));
}

}  // namespace
}  // namespace parvolo
