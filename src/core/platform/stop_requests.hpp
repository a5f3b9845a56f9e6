// The user's or the system's request that the program end: stops the main
// loop so that the program shuts down in order (event log flushed, ports
// closed) rather than being cut off.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

namespace parvolo {

// POSIX: SIGINT and SIGTERM. Windows: Ctrl-C, Ctrl-Break, closing the
// console window, log-off and shutdown; the system ends the process once the
// handler returns, so the handler waits (a few seconds at most) until
// finished() says the shutdown is done.
// POSIX: stop_requests_posix.cpp; Windows: stop_requests_windows.cpp.
class StopRequests {
 public:
  // `on_stop` runs on `loop` with what asked ("signal 15", "Ctrl-C", "log-off").
  StopRequests(boost::asio::io_context& loop, std::function<void(const std::string& why)> on_stop);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  // The program has shut down in order: a waiting system request may end it now.
  void finished();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace parvolo
