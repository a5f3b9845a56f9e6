// Stop requests on Windows: the console control handler.
#include "core/platform/stop_requests.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <boost/asio/post.hpp>

#include <windows.h>

namespace parvolo {

struct StopRequests::State {
  boost::asio::io_context* loop = nullptr;
  std::function<void(const std::string&)> on_stop;
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;     // guarded by mutex
  bool finished = false;  // guarded by mutex
};

namespace {

// The handler runs on a thread of the system's: it reaches the one live set of requests here.
std::mutex current_mutex;
std::shared_ptr<StopRequests::State> current;  // guarded by current_mutex

const char* event_name(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return "Ctrl-C";
    case CTRL_BREAK_EVENT:
      return "Ctrl-Break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "log-off";
    case CTRL_SHUTDOWN_EVENT:
      return "shutdown";
    default:
      return "console event";
  }
}

BOOL WINAPI on_console_event(DWORD event) {
  std::shared_ptr<StopRequests::State> state;
  {
    std::lock_guard lock(current_mutex);
    state = current;
  }
  if (!state) return FALSE;
  {
    std::lock_guard lock(state->mutex);
    if (!state->asked) {
      state->asked = true;
      boost::asio::post(*state->loop, [state, why = std::string(event_name(event))] { state->on_stop(why); });
    }
  }
  // Ctrl-C and Ctrl-Break leave the process alone once handled; the others
  // end it when this returns, so the shutdown gets its few seconds first.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    std::unique_lock lock(state->mutex);
    state->changed.wait_for(lock, std::chrono::milliseconds(4500), [&] { return state->finished; });
  }
  return TRUE;
}

}  // namespace

StopRequests::StopRequests(boost::asio::io_context& loop, std::function<void(const std::string&)> on_stop)
    : state_(std::make_shared<State>()) {
  state_->loop = &loop;
  state_->on_stop = std::move(on_stop);
  {
    std::lock_guard lock(current_mutex);
    current = state_;
  }
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

StopRequests::~StopRequests() {
  finished();
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(current_mutex);
  if (current == state_) current.reset();
}

void StopRequests::finished() {
  {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
  }
  state_->changed.notify_all();
}

}  // namespace parvolo
