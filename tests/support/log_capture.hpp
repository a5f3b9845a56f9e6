// Collects the records written through log_main() / log_serve() while alive.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "core/platform/logging.hpp"

namespace parvolo::test {

// `target` is the name of the logger that wrote the record.
struct LogRecord {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;
};

// Hooks its own sink into the distributing sink behind the loggers, and unhooks it on destruction.
// Not copyable, because two copies would share one sink and the first to die would detach it for
// both.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { dist()->add_sink(sink_); }
  ~LogCapture() { dist()->remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Returns a copy taken under the lock, so other threads may go on logging while a test looks
  // through it.
  std::vector<LogRecord> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }

  // Messages of one target, in order.
  std::vector<std::string> messages(const std::string& target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }

  void clear() {
    std::lock_guard lock(sink_->records_mutex);
    sink_->records.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // base_sink holds its own mutex during sink_it_, but readers here do not take that one, so the
    // records need a lock both sides share.
    mutable std::mutex records_mutex;
    std::vector<LogRecord> records;  // guarded by records_mutex

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      // The message only holds views valid during this call, so name and text are copied.
      records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                         std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };

  // Relies on the first sink of log_serve() being a dist_sink_mt; with another type the cast gives
  // null.
  static std::shared_ptr<spdlog::sinks::dist_sink_mt> dist() {
    return std::dynamic_pointer_cast<spdlog::sinks::dist_sink_mt>(log_serve()->sinks().front());
  }

  std::shared_ptr<Sink> sink_;
};

}  // namespace parvolo::test
