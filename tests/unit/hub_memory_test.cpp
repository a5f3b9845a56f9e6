// The hub lets go of a text once every subscriber has taken it, so a burst of
// big messages does not stay held in the ring.
#include "core/hub.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace parvolo
