// The event log file writer thread.
#include "core/state/event_log_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Bytes written before the first failure; errno tells why it stopped short.
std::size_t write_some_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done;
    }
    if (n == 0) {
      errno = EIO;
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

EventLogFile::EventLogFile(std::filesystem::path path, std::chrono::milliseconds retry_every)
    : path_(std::move(path)), retry_every_(retry_every), thread_([this] { run(); }) {}

EventLogFile::~EventLogFile() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EventLogFile::append(std::string line) {
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(Append{std::move(line)});
  }
  wake_.notify_one();
}

std::future<std::expected<void, std::string>> EventLogFile::clear() {
  Clear op;
  auto result = op.done.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(op));
  }
  wake_.notify_one();
  return result;
}

std::future<void> EventLogFile::flushed() {
  Barrier op;
  auto result = op.done.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(std::move(op));
  }
  wake_.notify_one();
  return result;
}

int EventLogFile::open_file(int extra_flags) {
  return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, 0666);
}

// The file was removed, renamed away or replaced: write to the path again.
bool EventLogFile::file_still_at_path() const {
  struct stat at_path {
  }, open{};
  if (::stat(path_.c_str(), &at_path) != 0 || ::fstat(fd_, &open) != 0) return false;
  return at_path.st_dev == open.st_dev && at_path.st_ino == open.st_ino;
}

void EventLogFile::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void EventLogFile::enqueue_waiting(std::string line) {
  line += '\n';
  if (waiting_bytes_ + line.size() > max_waiting_bytes) {
    // The file keeps an unbroken beginning; the rest is still in memory.
    ++dropped_in_stretch_;
    dropped_lines_.fetch_add(1);
    return;
  }
  waiting_bytes_ += line.size();
  waiting_.push_back(std::move(line));
  waiting_lines_.store(waiting_.size());
}

void EventLogFile::write_waiting() {
  if (waiting_.empty()) return;
  if (fd_ >= 0 && !file_still_at_path()) close_file();
  int err = 0;
  if (fd_ < 0) {
    fd_ = open_file(O_APPEND);
    if (fd_ < 0) err = errno;
  }
  if (fd_ >= 0) {
    std::string block;
    block.reserve(waiting_bytes_ - front_written_);
    block.append(waiting_.front(), front_written_);
    for (std::size_t i = 1; i < waiting_.size(); ++i) block += waiting_[i];
    std::size_t written = write_some_all(fd_, block.data(), block.size());
    if (written < block.size()) err = errno;
    // Whatever reached the file leaves the queue, so a retry never repeats it.
    written += front_written_;
    front_written_ = 0;
    while (!waiting_.empty() && written >= waiting_.front().size()) {
      written -= waiting_.front().size();
      waiting_bytes_ -= waiting_.front().size();
      waiting_.pop_front();
    }
    front_written_ = written;
    if (err == 0 && ::fdatasync(fd_) != 0 && errno != EINVAL) {
      // The lines are written; only their durability is in doubt. Reopen next time.
      log_main()->warn("⚠️ Journal d'événements: fdatasync ({}): {}", path_.string(), errno_text(errno));
      close_file();
    }
    if (err != 0) close_file();
  }
  waiting_lines_.store(waiting_.size());

  if (err != 0) {
    if (!failing_) {
      log_main()->warn(
          "⚠️ Journal d'événements non écrit ({}): {}; {} entrée(s) en attente, nouvel essai chaque {} ms",
          path_.string(), errno_text(err), waiting_.size(), retry_every_.count());
      waited_in_stretch_ = 0;
    }
    waited_in_stretch_ = std::max<std::uint64_t>(waited_in_stretch_, waiting_.size());
    failing_ = true;
  } else if (failing_) {
    log_main()->info("✅ Journal d'événements de nouveau écrit: {} ({} entrée(s) rattrapée(s), {} perdue(s))",
                     path_.string(), waited_in_stretch_, dropped_in_stretch_);
    failing_ = false;
    dropped_in_stretch_ = 0;
  }
}

void EventLogFile::run() {
  // Opened once at start, while descriptors are surely available.
  fd_ = open_file(O_APPEND);
  for (;;) {
    std::deque<Op> batch;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stopping_ || !queue_.empty(); };
      if (waiting_.empty()) {
        wake_.wait(lock, ready);
      } else {
        wake_.wait_for(lock, retry_every_, ready);
      }
      batch.swap(queue_);
      stopping = stopping_;
    }
    // Consecutive appends go out in one write and one fdatasync.
    for (auto& op : batch) {
      if (auto* a = std::get_if<Append>(&op)) {
        enqueue_waiting(std::move(a->line));
        continue;
      }
      if (auto* c = std::get_if<Clear>(&op)) {
        waiting_.clear();
        waiting_bytes_ = front_written_ = 0;
        waiting_lines_.store(0);
        close_file();
        const int fd = open_file(O_TRUNC);
        if (fd < 0) {
          c->done.set_value(std::unexpected(errno_text(errno)));
          continue;
        }
        ::fdatasync(fd);
        ::close(fd);
        fd_ = open_file(O_APPEND);
        c->done.set_value({});
      } else if (auto* b = std::get_if<Barrier>(&op)) {
        write_waiting();
        b->done.set_value();
      }
    }
    write_waiting();
    if (stopping) {
      close_file();
      return;
    }
  }
}

}  // namespace parvolo
