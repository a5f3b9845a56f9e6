// The hub lets go of a text once every subscriber has taken it, and holds no
// more than its byte cap, so a burst of big messages does not stay held.
#include "core/bus/hub.hpp"

#include <gtest/gtest.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "core/bus/ws_server.hpp"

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
    if (c.lag) {
      while (slow->try_receive()) {
      }
    }
    EXPECT_EQ(hub.held_bytes(), 0u);
  }
}

// A client's largest text leaves a reader a long stretch before the cap bites.
static_assert(WsHub::default_byte_cap / ws_max_message >= 100);

// The flood of the audit: one native client sends 1,100 of the largest texts
// and never reads its own echo, so its reader holds the ring back.
TEST(HubMemory, AFloodOfBigTextsStaysUnderTheByteCap) {
  constexpr std::size_t flood = 1100;
  WsHub hub;
  auto stalled = hub.subscribe();
  auto reader = hub.subscribe();
  std::weak_ptr<const std::string> first;
  std::size_t most_held = 0;
  for (std::size_t i = 0; i < flood; ++i) {
    auto text = std::make_shared<std::string>(ws_max_message, 'x');
    (*text)[0] = static_cast<char>('a' + i % 26);
    if (i == 0) first = text;
    hub.send(Text(std::move(text)));
    ASSERT_TRUE(reader->try_receive());
    most_held = std::max(most_held, hub.held_bytes());
  }
  EXPECT_LE(most_held, WsHub::default_byte_cap);
  constexpr std::size_t kept = WsHub::default_byte_cap / ws_max_message;
  EXPECT_EQ(hub.held_bytes(), kept * ws_max_message);
  EXPECT_TRUE(first.expired()) << "the memory is given back, not only counted";

  auto r = stalled->try_receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lagged, flood - kept) << "the lag of a reader the byte cap passed by";
  for (std::size_t i = flood - kept; i < flood; ++i) {
    auto got = stalled->try_receive();
    ASSERT_TRUE(got && got->text) << i;
    EXPECT_EQ((*got->text)[0], static_cast<char>('a' + i % 26)) << "the newest, in order";
  }
  EXPECT_FALSE(stalled->try_receive());
  EXPECT_EQ(hub.held_bytes(), 0u);
}

// Which texts a small cap keeps for a reader that took nothing, beside one
// that takes each text as it comes.
TEST(HubMemory, TheOldestTextsGoFirstWhenTheBytesRunOut) {
  constexpr std::size_t cap = 1000;
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t held;   // bytes held once all were sent
    std::uint64_t lag;  // texts the idle reader lost, the oldest
  };
  const Case cases[] = {
      {"all fit", {400, 400}, 800, 0},
      {"exactly the cap", {500, 500}, 1000, 0},
      {"one over: the oldest goes", {400, 400, 400}, 800, 1},
      {"a big one pushes out several", {300, 300, 300, 900}, 900, 3},
      {"only as many as needed go", {100, 200, 300, 400, 500}, 900, 3},
      {"larger than the cap: held alone", {300, 1500}, 1500, 1},
      {"after one larger than the cap", {1500, 10}, 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WsHub hub(cap);
    auto idle = hub.subscribe();
    auto reader = hub.subscribe();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      hub.send(std::string(c.sizes[i], static_cast<char>('0' + i)));
      EXPECT_TRUE(reader->try_receive()) << "a reader that keeps up never lags";
    }
    EXPECT_EQ(hub.held_bytes(), c.held);
    std::vector<std::size_t> got;
    std::uint64_t lag = 0;
    while (auto r = idle->try_receive()) {
      if (r->lagged) {
        EXPECT_TRUE(got.empty()) << "the loss comes first";
        lag += r->lagged;
      } else {
        EXPECT_EQ(r->text->front(), static_cast<char>('0' + lag + got.size()));
        got.push_back(r->text->size());
      }
    }
    EXPECT_EQ(lag, c.lag);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), c.sizes.begin() + static_cast<long>(c.lag), c.sizes.end()));
    EXPECT_EQ(got.size(), c.sizes.size() - c.lag);
    EXPECT_EQ(hub.held_bytes(), 0u);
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

// Releasing or dropping slots must never cost a reader a text: several
// senders and readers on threads, every reader sees every text once, in
// order, unless it is told it lagged.
void readers_miss_nothing_they_were_not_told_about(std::size_t byte_cap) {
  WsHub hub(byte_cap);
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

TEST(HubMemory, ConcurrentReadersMissNothingTheyWereNotToldAbout) {
  for (const std::size_t cap : {WsHub::default_byte_cap, std::size_t{64}}) {
    SCOPED_TRACE(cap == WsHub::default_byte_cap ? "slots run out first" : "bytes run out first");
    readers_miss_nothing_they_were_not_told_about(cap);
  }
}

}  // namespace
}  // namespace parvolo
