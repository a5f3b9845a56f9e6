// The event log file writer thread.
#include "core/state/event_log_file.hpp"

#include "core/platform/logging.hpp"

namespace parvolo {

// Writes the event log from a single thread fed by a queue. Callers add appends, clears and
// barriers under mutex_, and run() takes them a batch at a time and carries them out in order with
// the mutex released. Appended lines first move to waiting_, which write_waiting() empties into
// the file and which keeps what failed for a timed retry. The file and the waiting lines belong to
// the writer thread alone; other threads see only atomic counts. The thread must stay the last
// member, since it starts using the others at once.
EventLogFile::EventLogFile(std::filesystem::path path, std::chrono::milliseconds retry_every)
    : path_(std::move(path)), retry_every_(retry_every), thread_([this] { run(); }) {}

EventLogFile::~EventLogFile() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the writer cannot check the flag, miss the change and then sleep
    // through the notification.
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
  // The future must be taken before the operation, and its promise with it, moves into the queue.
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

void EventLogFile::open_file(DurableFile::Mode mode, std::error_code& ec) {
  file_ = DurableFile::open(path_, mode, ec);
}

void EventLogFile::enqueue_waiting(std::string line) {
  line += '\n';
  // The line feed counts towards the limit, and so does the already written part of the front
  // line.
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
  // The file was removed, renamed away or replaced: write to the path again.
  if (file_.is_open() && !file_.still_at(path_)) file_.close();
  std::error_code err;
  if (!file_.is_open()) open_file(DurableFile::Mode::append, err);
  if (file_.is_open()) {
    std::string block;
    block.reserve(waiting_bytes_ - front_written_);
    // Resumes after a partial write. With "abc\n" and "de\n" waiting and 5 bytes written, the
    // first line leaves the queue, front_written_ becomes 1 and the next block is "e\n".
    block.append(waiting_.front(), front_written_);
    for (std::size_t i = 1; i < waiting_.size(); ++i) block += waiting_[i];
    std::size_t written = file_.write(block, err);
    // Whatever reached the file leaves the queue, so a retry never repeats it.
    written += front_written_;
    front_written_ = 0;
    while (!waiting_.empty() && written >= waiting_.front().size()) {
      written -= waiting_.front().size();
      waiting_bytes_ -= waiting_.front().size();
      waiting_.pop_front();
    }
    front_written_ = written;
    // A file that cannot be synced (EINVAL) is written all the same.
    if (const auto synced = err ? std::error_code() : file_.sync(); synced && synced != std::errc::invalid_argument) {
      // The lines are written; only their durability is in doubt. Reopen next time.
      log_main()->warn("⚠️ Journal d'événements: fdatasync ({}): {}", path_.string(), synced.message());
      file_.close();
    }
    if (err) file_.close();
  }
  waiting_lines_.store(waiting_.size());

  if (err) {
    if (!failing_) {
      log_main()->warn(
          "⚠️ Journal d'événements non écrit ({}): {}; {} entrée(s) en attente, nouvel essai chaque {} ms",
          path_.string(), err.message(), waiting_.size(), retry_every_.count());
      // Only the waited count restarts here. Drops are counted by enqueue_waiting, possibly before
      // this failure is noticed, so theirs is reset after the recovery message instead.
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
  std::error_code ignored;
  // A failure here is not final: write_waiting opens the file again whenever it finds it closed.
  open_file(DurableFile::Mode::append, ignored);
  for (;;) {
    std::deque<Op> batch;
    bool stopping = false;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [this] { return stopping_ || !queue_.empty(); };
      if (waiting_.empty()) {
        wake_.wait(lock, ready);
      } else {
        // Lines left from a failed write need a retry even if nothing new arrives; the timeout
        // then gives an empty batch that goes straight to write_waiting.
        wake_.wait_for(lock, retry_every_, ready);
      }
      // Taking the batch and the stop flag under one lock means that everything queued before the
      // stop is in this last batch.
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
        // front_written_ must go back to zero with the queue, or the next line would lose its
        // first bytes.
        waiting_bytes_ = front_written_ = 0;
        waiting_lines_.store(0);
        file_.close();
        std::error_code ec;
        open_file(DurableFile::Mode::truncate, ec);
        if (ec) {
          c->done.set_value(std::unexpected(ec.message()));
          continue;
        }
        (void)file_.sync();
        file_.close();
        open_file(DurableFile::Mode::append, ec);
        // Success means the truncation worked; the result of reopening for append is not reported,
        // as a later write tries again.
        c->done.set_value({});
      } else if (auto* b = std::get_if<Barrier>(&op)) {
        // Earlier appends of this batch are only in waiting_ so far, so they are tried before the
        // promise resolves.
        write_waiting();
        b->done.set_value();
      }
    }
    write_waiting();
    // Checked after the write, so waiting lines get one last attempt, without further retries.
    if (stopping) {
      file_.close();
      return;
    }
  }
}

}  // namespace parvolo
