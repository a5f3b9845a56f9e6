// The ticker's schedule under a clock the test drives: deadlines exactly one
// period apart from the first, late ticks caught up at once.
#include "core/device/ticker.hpp"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "core/device/connector.hpp"

namespace parvolo {
namespace {

using namespace std::chrono_literals;

struct TestClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TestClock>;
  static constexpr bool is_steady = true;

  static time_point now() { return current; }
  static inline time_point current{};
};

// A timer whose wait returns at its expiry (or at once when that has passed)
// plus the lateness the test asks for: the clock moves only through it.
class TestTimer {
 public:
  using clock_type = TestClock;
  using duration = TestClock::duration;
  using time_point = TestClock::time_point;

  TestTimer(boost::asio::io_context& io, std::vector<duration> lateness) : io_(io), lateness_(std::move(lateness)) {}

  void expires_at(time_point t) { expiry_ = t; }

  template <class Token>
  auto async_wait(Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this](auto handler) {
          const duration late = waits_ < lateness_.size() ? lateness_[waits_] : duration{};
          ++waits_;
          TestClock::current = std::max(TestClock::current, expiry_) + late;
          boost::asio::post(io_, [h = std::move(handler)]() mutable { h(boost::system::error_code{}); });
        },
        token);
  }

 private:
  boost::asio::io_context& io_;
  std::vector<duration> lateness_;
  std::size_t waits_ = 0;
  time_point expiry_{};
};

struct Tick {
  std::int64_t deadline;
  std::int64_t ran_at;
};

// `count` ticks with the clock starting at 5000 ms.
std::vector<Tick> run(std::size_t count, std::vector<TestClock::duration> lateness) {
  TestClock::current = TestClock::time_point(5000ms);
  boost::asio::io_context io;
  TestTimer timer(io, std::move(lateness));
  std::vector<Tick> ticks;
  boost::asio::co_spawn(
      io,
      run_ticks(timer, tick_period,
                [&](TestClock::time_point deadline) {
                  ticks.push_back({deadline.time_since_epoch().count(), TestClock::now().time_since_epoch().count()});
                  return ticks.size() < count;
                }),
      boost::asio::detached);
  io.run();
  return ticks;
}

TEST(Ticker, DeadlinesAreExactlyOnePeriodApartFromTheFirst) {
  struct Case {
    const char* name;
    std::vector<TestClock::duration> lateness;  // of each wait, in turn
  };
  const Case cases[] = {
      {"every wait on time", {}},
      {"every wait 1 ms late", std::vector<TestClock::duration>(100, 1ms)},
      {"every wait 9 ms late", std::vector<TestClock::duration>(100, 9ms)},
      {"uneven lateness", {3ms, 0ms, 7ms, 1ms, 0ms, 4ms, 9ms, 2ms}},
      {"a 55 ms stall", {0ms, 0ms, 55ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ticks = run(100, c.lateness);
    ASSERT_EQ(ticks.size(), 100u);
    EXPECT_EQ(ticks[0].ran_at, 5000) << "the first tick comes at once";
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(ticks[k].deadline, 5000 + 10 * static_cast<std::int64_t>(k));
      EXPECT_GE(ticks[k].ran_at, ticks[k].deadline);
    }
    // A hundred ticks span 990 ms of deadlines, however late the waits were.
    EXPECT_EQ(ticks.back().deadline - ticks.front().deadline, 990);
  }
}

// After a stall, every tick whose deadline has passed runs at once, one after
// the other, then the ticks are back on their deadlines.
TEST(Ticker, MissedTicksAreCaughtUpAtOnce) {
  const auto ticks = run(12, {0ms, 0ms, 55ms});
  std::vector<std::int64_t> ran;
  for (const auto& t : ticks) ran.push_back(t.ran_at);
  // Tick 3 was due at 5030 and woke at 5085: ticks 3 to 8 (due 5030..5080)
  // run at 5085, tick 9 on its own deadline.
  const std::vector<std::int64_t> expected = {5000, 5010, 5020, 5085, 5085, 5085, 5085, 5085, 5085, 5090, 5100, 5110};
  EXPECT_EQ(ran, expected);
}

}  // namespace
}  // namespace parvolo
