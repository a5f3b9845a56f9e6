// Stop requests on POSIX: SIGINT and SIGTERM through Asio's signal set.
#include "core/platform/stop_requests.hpp"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace parvolo {

// Turns the first SIGINT or SIGTERM into one call of on_stop, run by the loop given to the
// constructor.
struct StopRequests::State {
  explicit State(boost::asio::io_context& loop) : signals(loop, SIGINT, SIGTERM) {}
  boost::asio::signal_set signals;
};

StopRequests::StopRequests(boost::asio::io_context& loop, std::function<void(const std::string&)> on_stop)
    : state_(std::make_shared<State>(loop)) {
  // The wait is not renewed, so on_stop runs at most once.
  state_->signals.async_wait([on_stop = std::move(on_stop)](const boost::system::error_code& ec, int sig) {
    if (!ec) on_stop("signal " + std::to_string(sig));
  });
}

StopRequests::~StopRequests() {
  boost::system::error_code ignored;
  // Cancelling completes a pending wait with an error, which the handler's test of ec keeps from
  // reaching on_stop.
  state_->signals.cancel(ignored);
}

void StopRequests::finished() {}

}  // namespace parvolo
