// The hub lets go of a text once every subscriber has taken it, so a burst of
// big messages does not stay held in the ring.
#include "core/bus/hub.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <functional>
#include <thread>

namespace parvolo {
namespace {

TEST(HubMemory, ATextIsReleasedOnceEverySubscriberPassedIt) {
  WsHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  auto text = std::make_shared<const std::string>(250 * 1024, 'x');
  std::weak_ptr<const std::string> watch = text;
  hub.send(std::move(text));

  ASSERT_TRUE(a->try_receive());
  EXPECT_FALSE(watch.expired()) << "b has not taken it yet";
  auto taken = b->try_receive();
  ASSERT_TRUE(taken);
  taken.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(HubMemory, ASubscriberThatLeavesOrLagsHoldsNothingBack) {
  struct Case {
    const char* name;
    bool lag;  // else the slow one leaves
  };
  for (const Case c : {Case{"slow subscriber leaves", false}, Case{"slow subscriber lags", true}}) {
    SCOPED_TRACE(c.name);
    WsHub hub;
    auto fast = hub.subscribe();
    auto slow = hub.subscribe();
    std::vector<std::weak_ptr<const std::string>> watch;
    for (int i = 0; i < 10; ++i) {
      auto t = std::make_shared<const std::string>(1000, 'x');
      watch.push_back(t);
      hub.send(std::move(t));
    }
    while (fast->try_receive()) {
    }
    if (c.lag) {
      for (std::size_t i = 0; i < WsHub::capacity; ++i) {
        hub.send("small");
        fast->try_receive();
      }
      EXPECT_EQ(slow->try_receive()->lagged, 10u);
    } else {
      slow.reset();
    }
    for (const auto& w : watch) EXPECT_TRUE(w.expired());
  }
}

TEST(HubMemory, ATextHandedToAWaitingReceiveIsNotKeptInTheRing) {
  WsHub hub;
  auto sub = hub.subscribe();
  boost::asio::io_context io;
  std::string got;
  sub->async_receive(boost::asio::bind_executor(io, [&](Received r) { got = *r.text; }));
  auto text = std::make_shared<const std::string>("direct");
  std::weak_ptr<const std::string> watch = text;
  hub.send(std::move(text));
  io.run();
  EXPECT_EQ(got, "direct");
  EXPECT_TRUE(watch.expired());
}

// Releasing slots must never cost a reader a text: several senders and
// readers on threads, every reader sees every text once, in order, unless
// it is told it lagged.
TEST(HubMemory, ConcurrentReadersMissNothingTheyWereNotToldAbout) {
  WsHub hub;
  constexpr int readers = 4, senders = 2, per_sender = 20000;
  boost::asio::io_context io;
  std::vector<std::vector<int>> seen(readers);
  std::vector<std::uint64_t> lagged(readers, 0);
  std::vector<std::atomic<bool>> ended(readers);
  std::vector<std::unique_ptr<Subscription>> subs;
  for (int r = 0; r < readers; ++r) subs.push_back(hub.subscribe());
  std::function<void(int)> next = [&](int r) {
    subs[r]->async_receive(boost::asio::bind_executor(io, [&, r](Received got) {
      if (got.closed) return;
      if (got.lagged) {
        lagged[r] += got.lagged;
      } else {
        seen[r].push_back(std::stoi(*got.text));
        if (seen[r].back() == -1) ended[r] = true;
      }
      next(r);
    }));
  };
  for (int r = 0; r < readers; ++r) next(r);
  std::vector<std::thread> pool;
  for (int i = 0; i < 3; ++i) pool.emplace_back([&] { io.run(); });
  std::vector<std::thread> producers;
  for (int s = 0; s < senders; ++s) {
    producers.emplace_back([&, s] {
      for (int i = 0; i < per_sender; ++i) hub.send(std::to_string(s * per_sender + i));
    });
  }
  for (auto& t : producers) t.join();
  hub.send("-1");  // marks the end
  for (int r = 0; r < readers; ++r) {
    while (!ended[r]) std::this_thread::yield();
  }
  for (auto& sub : subs) sub->cancel();
  for (auto& t : pool) t.join();
  for (int r = 0; r < readers; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(seen[r].size() - 1 + lagged[r], static_cast<std::size_t>(senders * per_sender));
    std::vector<int> last(senders, -1);
    for (std::size_t i = 0; i + 1 < seen[r].size(); ++i) {
      const int v = seen[r][i], s = v / per_sender;
      EXPECT_GT(v, last[s]) << "each sender's texts in order, none twice";
      last[s] = v;
    }
  }
}

}  // namespace
}  // namespace parvolo
