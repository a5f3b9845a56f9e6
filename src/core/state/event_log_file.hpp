// EventLogFile: the one ordered writer of event_log.jsonl. Appends and clears
// are queued by their caller (under the Shared lock, so in log order) and done
// on the writer's own thread, each batch made durable with fdatasync, so the
// file work never delays an impulse. The file stays open (running out of
// descriptors later cannot stop the log), and lines that could not be written
// wait, in order and bounded, for the next attempt.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "core/platform/durable_file.hpp"

namespace parvolo {

class EventLogFile {
 public:
  // Lines waiting for the file beyond this many bytes are dropped (and counted).
  static constexpr std::size_t max_waiting_bytes = std::size_t{16} * 1024 * 1024;

  explicit EventLogFile(std::filesystem::path path, std::chrono::milliseconds retry_every = std::chrono::seconds(1));
  ~EventLogFile();
  EventLogFile(const EventLogFile&) = delete;
  EventLogFile& operator=(const EventLogFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Queues one line (without its line feed).
  void append(std::string line);

  // Queues emptying the file (created if missing); lines still waiting from
  // before are dropped with it. The future carries the system's error text on
  // failure.
  std::future<std::expected<void, std::string>> clear();

  // Resolves once everything queued before it has been tried: written, or
  // waiting for a later attempt after a failure.
  std::future<void> flushed();

  // Lines waiting after a failed write, and lines dropped because too many waited.
  std::size_t waiting_lines() const { return waiting_lines_.load(); }
  std::uint64_t dropped_lines() const { return dropped_lines_.load(); }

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
  void enqueue_waiting(std::string line);
  void write_waiting();
  void open_file(DurableFile::Mode mode, std::error_code& ec);

  std::filesystem::path path_;
  std::chrono::milliseconds retry_every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Op> queue_;   // guarded by mutex_
  bool stopping_ = false;  // guarded by mutex_

  // Writer thread only.
  DurableFile file_;
  std::deque<std::string> waiting_;  // each with its line feed
  std::size_t waiting_bytes_ = 0;
  std::size_t front_written_ = 0;  // bytes of waiting_.front() already in the file
  bool failing_ = false;
  std::uint64_t dropped_in_stretch_ = 0;
  std::uint64_t waited_in_stretch_ = 0;

  std::atomic<std::size_t> waiting_lines_{0};
  std::atomic<std::uint64_t> dropped_lines_{0};
  std::thread thread_;
};

}  // namespace parvolo
