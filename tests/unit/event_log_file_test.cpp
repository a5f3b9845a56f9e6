// The event log file keeps the lines of earlier runs and of earlier writes:
// every append lands after what the file already holds.
#include "core/state/event_log_file.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/state/shared.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

std::vector<std::string> lines_of(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

class EventLogAppend : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "event_log.jsonl";
};

// Each step is flushed before the next, so each is a write of its own.
TEST_F(EventLogAppend, EveryWriteAndEveryRunAddsAfterWhatIsThere) {
  write_file(path_, "previous run 1\nprevious run 2\n");
  std::vector<std::string> expected = {"previous run 1", "previous run 2"};
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("writer " + std::to_string(run));
    EventLogFile file(path_);
    for (int write = 0; write < 3; ++write) {
      const std::string line = "run " + std::to_string(run) + " line " + std::to_string(write);
      file.append(line);
      expected.push_back(line);
      file.flushed().get();
      EXPECT_EQ(lines_of(path_), expected);
    }
    // Several lines queued together go out in one write, still after the rest.
    file.append("batch a");
    file.append("batch b");
    expected.insert(expected.end(), {"batch a", "batch b"});
    file.flushed().get();
    EXPECT_EQ(lines_of(path_), expected);
  }
}

// Lines queued just before the writer goes away are still written.
TEST_F(EventLogAppend, ClosingTheWriterWritesWhatIsQueued) {
  write_file(path_, "before\n");
  {
    EventLogFile file(path_);
    file.append("one");
    file.flushed().get();
    file.append("two");
  }
  EXPECT_EQ(lines_of(path_), (std::vector<std::string>{"before", "one", "two"}));
}

// The shared state of a new process starts with an empty log in memory while
// its file keeps the earlier runs; entries go after them.
TEST_F(EventLogAppend, ANewProcessAppendsToTheFileOfTheLastOne) {
  const auto push = [](SharedHandle& shared, std::uint64_t ticks) {
    shared->lock()->push_entry_dedup(PulseRow{.time_ticks = ticks, .time = "t", .node = "A"});
    shared->lock()->event_log_file->flushed().get();
  };
  {
    auto first = make_shared_state(path_);
    push(first, 1);
    push(first, 2);
  }
  auto second = make_shared_state(path_);
  EXPECT_TRUE(second->lock()->event_log.empty());
  push(second, 3);
  const auto lines = lines_of(path_);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with(R"({"type":"PulseRow","payload":{"timeTicks":)" + std::to_string(i + 1) + ","))
        << lines[i];
  }
}

}  // namespace
}  // namespace parvolo
