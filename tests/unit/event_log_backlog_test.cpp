// The event log file when the disk says no: lines wait, in order, and reach
// the file once it can be written again.
#include "core/state/event_log_file.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "support/child_process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

using test::eventually;

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Tests run as root, where folder permissions stop nothing: the failures are
// made with a plain file where the folder should be (open fails) and with the
// path leading to /dev/full (writes fail with ENOSPC on an open file).
struct Fault {
  const char* name;
  std::function<void(const std::filesystem::path& dir, const std::filesystem::path& file)> break_it;
  std::function<void(const std::filesystem::path& dir, const std::filesystem::path& file)> mend_it;
};

TEST(EventLogBacklog, LinesWrittenDuringAFailureReachTheFileInOrderOnceItWorksAgain) {
  const Fault faults[] = {
      {"folder is a plain file", [](const auto& dir, const auto&) { std::ofstream(dir) << "not a folder"; },
       [](const auto& dir, const auto&) {
         std::filesystem::remove(dir);
         std::filesystem::create_directory(dir);
       }},
      {"disk full",
       [](const auto& dir, const auto& file) {
         std::filesystem::create_directory(dir);
         std::filesystem::create_symlink("/dev/full", file);
       },
       [](const auto&, const auto& file) { std::filesystem::remove(file); }},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    test::TempDir tmp;
    const auto dir = tmp.path() / "logs";
    const auto file = dir / "event_log.jsonl";
    f.break_it(dir, file);
    EventLogFile log(file, 20ms);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
      log.append("line " + std::to_string(i));
      expected += "line " + std::to_string(i) + "\n";
    }
    log.flushed().get();
    EXPECT_EQ(log.waiting_lines(), 100u);

    f.mend_it(dir, file);
    for (int i = 100; i < 110; ++i) {
      log.append("line " + std::to_string(i));
      expected += "line " + std::to_string(i) + "\n";
    }
    ASSERT_TRUE(eventually([&] { return log.waiting_lines() == 0; }));
    log.flushed().get();
    EXPECT_EQ(read_file(file), expected);
    EXPECT_EQ(log.dropped_lines(), 0u);
  }
}

TEST(EventLogBacklog, RetriesOnItsOwnWithoutANewLine) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "logs";
  std::ofstream(dir) << "not a folder";
  EventLogFile log(dir / "event_log.jsonl", 20ms);
  log.append("only line");
  log.flushed().get();
  std::filesystem::remove(dir);
  std::filesystem::create_directory(dir);
  ASSERT_TRUE(eventually([&] { return read_file(dir / "event_log.jsonl") == "only line\n"; }));
}

TEST(EventLogBacklog, TheWaitIsBoundedAndDropsAreCounted) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "logs";
  std::ofstream(dir) << "not a folder";
  EventLogFile log(dir / "event_log.jsonl", 1h);
  const std::string line(1023, 'x');  // 1 KiB with its line feed
  const std::size_t fits = EventLogFile::max_waiting_bytes / 1024;
  for (std::size_t i = 0; i < fits + 5; ++i) log.append(line);
  log.flushed().get();
  EXPECT_EQ(log.waiting_lines(), fits);
  EXPECT_EQ(log.dropped_lines(), 5u);
}

// The cap is on lines waiting, not on lines written: a long run writes far
// more than the cap, and every line of it reaches the file.
TEST(EventLogBacklog, LinesWrittenLeaveTheWaitingCount) {
  test::TempDir tmp;
  const auto file = tmp.path() / "event_log.jsonl";
  EventLogFile log(file, 1h);
  const std::string line(64 * 1024 - 1, 'x');  // 64 KiB with its line feed
  const std::size_t per_batch = 16;
  const std::size_t batches = EventLogFile::max_waiting_bytes / (line.size() + 1) / per_batch + 2;
  for (std::size_t b = 0; b < batches; ++b) {
    for (std::size_t i = 0; i < per_batch; ++i) log.append(line);
    log.flushed().get();
  }
  log.append("last");
  log.flushed().get();
  EXPECT_EQ(log.dropped_lines(), 0u);
  EXPECT_EQ(log.waiting_lines(), 0u);
  const auto size = std::filesystem::file_size(file);
  EXPECT_EQ(size, batches * per_batch * (line.size() + 1) + 5);
  EXPECT_GT(size, EventLogFile::max_waiting_bytes);
}

// The file size limit cuts writes short at a byte count of its choosing, here
// in the middle of lines (and twice within one); each retry must go on from
// the byte where the last write stopped. Lowered in a child process, so the
// test process keeps its own limit.
TEST(EventLogBacklog, AWriteCutShortMidLineGoesOnWhereItStopped) {
  test::TempDir tmp;
  const auto file = tmp.path() / "event_log.jsonl";
  const std::string earlier = "earlier run\n";
  std::ofstream(file, std::ios::binary) << earlier;

  const std::string report = test::in_child_process([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    const auto limit_file_size = [](rlim_t bytes) {
      const rlimit limit{bytes, RLIM_INFINITY};
      return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    std::size_t limit = earlier.size() + 5;
    if (!limit_file_size(limit)) return "setrlimit failed";
    std::string expected = earlier;
    EventLogFile log(file, 10ms);
    for (int i = 0; i < 6; ++i) {
      log.append("line " + std::to_string(i));  // 7 bytes with the line feed
      expected += "line " + std::to_string(i) + "\n";
    }
    log.flushed().get();
    if (log.waiting_lines() != 6) return "the cut line is not waiting: " + std::to_string(log.waiting_lines());
    for (int step = 0; limit < expected.size(); ++step) {
      limit += 5;
      if (step == 3) {
        log.append("added while cut");
        expected += "added while cut\n";
      }
      if (!limit_file_size(limit)) return "setrlimit failed";
      const auto reached = std::min(limit, expected.size());
      if (!eventually([&] { return std::filesystem::file_size(file) >= reached; })) {
        return "stuck at " + std::to_string(std::filesystem::file_size(file)) + " bytes";
      }
    }
    limit_file_size(RLIM_INFINITY);
    if (!eventually([&] { return log.waiting_lines() == 0; })) return "lines still waiting";
    log.flushed().get();
    const std::string written = read_file(file);
    return written == expected ? "" : "the file holds:\n" + written;
  });
  EXPECT_EQ(report, "");
}

TEST(EventLogBacklog, AFileMovedAwayIsStartedAgainAtItsPath) {
  test::TempDir tmp;
  const auto file = tmp.path() / "event_log.jsonl";
  EventLogFile log(file, 20ms);
  log.append("a");
  log.flushed().get();
  std::filesystem::rename(file, tmp.path() / "old.jsonl");
  log.append("b");
  log.flushed().get();
  EXPECT_EQ(read_file(tmp.path() / "old.jsonl"), "a\n");
  EXPECT_EQ(read_file(file), "b\n");
}

TEST(EventLogBacklog, ClearDropsTheLinesStillWaiting) {
  test::TempDir tmp;
  const auto dir = tmp.path() / "logs";
  std::ofstream(dir) << "not a folder";
  EventLogFile log(dir / "event_log.jsonl", 20ms);
  log.append("before the clear");
  log.flushed().get();
  std::filesystem::remove(dir);
  std::filesystem::create_directory(dir);
  ASSERT_TRUE(log.clear().get());
  log.append("after");
  log.flushed().get();
  EXPECT_EQ(read_file(dir / "event_log.jsonl"), "after\n");
}

}  // namespace
}  // namespace parvolo
