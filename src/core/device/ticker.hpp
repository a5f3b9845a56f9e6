// The ticker's schedule, over any timer so that tests can drive its clock.
#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without it

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace parvolo {

// Calls `tick(deadline)` at once, then at each deadline until it returns
// false. Each deadline is the previous one plus `period`, never "now" plus
// `period`: a late tick is caught up at once and no drift builds up. A
// cancelled wait only hurries the next call, which decides whether to go on.
template <class Timer, class Tick>
boost::asio::awaitable<void> run_ticks(Timer& timer, typename Timer::duration period, Tick tick) {
  auto deadline = Timer::clock_type::now();
  while (tick(deadline)) {
    deadline += period;
    timer.expires_at(deadline);
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
}

}  // namespace parvolo
