// EventLogFile: the one ordered writer of event_log.jsonl. Appends and clears
// are queued by their caller (under the Shared lock, so in log order) and done
// on the writer's own thread, each batch made durable with fdatasync, so the
// file work never delays an impulse.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

namespace parvolo {

class EventLogFile {
 public:
  explicit EventLogFile(std::filesystem::path path);
  ~EventLogFile();
  EventLogFile(const EventLogFile&) = delete;
  EventLogFile& operator=(const EventLogFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Queues one line (without its line feed).
  void append(std::string line);

  // Queues emptying the file (created if missing); the future carries the
  // system's error text on failure.
  std::future<std::expected<void, std::string>> clear();

  // Resolves once everything queued before it is on disk.
  std::future<void> flushed();

 private:
  struct Append {
    std::string line;
  };
  struct Clear {
    std::promise<std::expected<void, std::string>> done;
  };
  struct Barrier {
    std::promise<void> done;
  };
  using Op = std::variant<Append, Clear, Barrier>;

  void run();
  void write_lines(const std::string& block);

  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Op> queue_;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_
  bool failing_ = false;   // writer thread only
  std::thread thread_;
};

}  // namespace parvolo
