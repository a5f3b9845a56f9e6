// The event log file when the disk says no: lines wait, in order, and reach
// the file once it can be written again.
#include "core/state/event_log_file.hpp"

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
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
