// The event log file writer thread.
#include "core/state/event_log_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/platform/logging.hpp"

namespace parvolo {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

EventLogFile::EventLogFile(std::filesystem::path path) : path_(std::move(path)), thread_([this] { run(); }) {}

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

void EventLogFile::write_lines(const std::string& block) {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  int err = ok ? 0 : errno;
  if (ok) {
    ok = write_all(fd, block) && ::fdatasync(fd) == 0;
    if (!ok) err = errno;
    ::close(fd);
  }
  // Entries stay in memory either way; say so once per failing stretch.
  if (!ok && !failing_) {
    log_main()->warn("⚠️ Journal d'événements non écrit ({}): {}", path_.string(), errno_text(err));
  } else if (ok && failing_) {
    log_main()->info("✅ Journal d'événements de nouveau écrit: {}", path_.string());
  }
  failing_ = !ok;
}

void EventLogFile::run() {
  for (;;) {
    std::deque<Op> batch;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping with nothing left
      batch.swap(queue_);
    }
    // Consecutive appends go out in one write and one fdatasync.
    std::string block;
    for (auto& op : batch) {
      if (auto* a = std::get_if<Append>(&op)) {
        block += a->line;
        block += '\n';
        continue;
      }
      if (!block.empty()) {
        write_lines(block);
        block.clear();
      }
      if (auto* c = std::get_if<Clear>(&op)) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
          c->done.set_value(std::unexpected(errno_text(errno)));
          continue;
        }
        ::fdatasync(fd);
        ::close(fd);
        c->done.set_value({});
      } else if (auto* b = std::get_if<Barrier>(&op)) {
        b->done.set_value();
      }
    }
    if (!block.empty()) write_lines(block);
  }
}

}  // namespace parvolo
