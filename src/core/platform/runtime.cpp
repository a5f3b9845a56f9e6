// The worker pool.
#include "core/platform/runtime.hpp"

#include <algorithm>

#include "core/platform/logging.hpp"

namespace parvolo {

// Runs three io_contexts on one list of threads: the pool threads share io_, while listeners_ and
// bus_ have one each. The work guards keep run() from returning while a context is idle, until
// stop() drops them. log_task_end turns the exception that ended a task into a log line.
Runtime::Runtime(unsigned threads)
    : work_(io_.get_executor()), listeners_work_(listeners_.get_executor()), bus_work_(bus_.get_executor()) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  threads_.reserve(threads + 2);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  threads_.emplace_back([this] { listeners_.run(); });
  threads_.emplace_back([this] { bus_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  listeners_work_.reset();
  bus_work_.reset();
  // Handlers still queued are dropped, so the joins wait only for those already running.
  io_.stop();
  listeners_.stop();
  bus_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // A later call, such as the destructor's after an explicit stop(), finds nothing to join.
  threads_.clear();
}

void log_task_end(const char* name, std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    log_main()->error("❌ tâche {} terminée: {}", name, ex.what());
  } catch (...) {
    log_main()->error("❌ tâche {} terminée: erreur inconnue", name);
  }
}

}  // namespace parvolo
