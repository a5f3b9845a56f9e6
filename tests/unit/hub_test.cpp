// WsHub: order, fan-out, lag reports, cancellation and cross-thread wake-ups.
#include "core/bus/hub.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

namespace parvolo {
namespace {

std::string text_of(const std::optional<Received>& r) { return r && r->text ? *r->text : std::string("<none>"); }

TEST(Hub, SendWithoutSubscriberIsLost) {
  WsHub hub;
  EXPECT_EQ(hub.send("lost"), 0u);
  auto sub = hub.subscribe();
  EXPECT_FALSE(sub->try_receive()) << "no replay of texts sent before subscribing";
}

TEST(Hub, EverySubscriberSeesEveryTextInOrder) {
  WsHub hub;
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  EXPECT_EQ(hub.send("1"), 2u);
  hub.send("2");
  for (auto* sub : {a.get(), b.get()}) {
    EXPECT_EQ(text_of(sub->try_receive()), "1");
    EXPECT_EQ(text_of(sub->try_receive()), "2");
    EXPECT_FALSE(sub->try_receive());
  }
}

TEST(Hub, FallingBehindReportsTheLossThenResumesAtTheOldestHeld) {
  WsHub hub;
  auto sub = hub.subscribe();
  const std::size_t sent = WsHub::capacity + 10;
  for (std::size_t i = 0; i < sent; ++i) hub.send(std::to_string(i));
  auto r = sub->try_receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->lagged, 10u);
  EXPECT_FALSE(r->text);
  EXPECT_EQ(text_of(sub->try_receive()), "10");
  std::size_t rest = 1;
  while (sub->try_receive()) ++rest;
  EXPECT_EQ(rest, WsHub::capacity);
}

TEST(Hub, SubscriberCountFollowsLifetimes) {
  WsHub hub;
  {
    auto a = hub.subscribe();
    EXPECT_EQ(hub.subscriber_count(), 1u);
  }
  EXPECT_EQ(hub.subscriber_count(), 0u);
}

TEST(Hub, ParkedReceiveIsWokenBySenderOnAnotherThread) {
  WsHub hub;
  auto sub = hub.subscribe();
  std::promise<std::string> got;
  auto result = got.get_future();
  sub->async_receive([&](Received r) { got.set_value(r.text ? *r.text : "closed"); });
  std::thread sender([&] { hub.send("wake"); });
  sender.join();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), "wake");
}

TEST(Hub, CompletionGoesThroughTheHandlersExecutor) {
  WsHub hub;
  auto sub = hub.subscribe();
  boost::asio::io_context io;
  std::thread::id ran_on;
  std::string text;
  boost::asio::steady_timer keep(io);  // only provides an executor
  sub->async_receive(boost::asio::bind_executor(io, [&](Received r) {
    ran_on = std::this_thread::get_id();
    text = *r.text;
  }));
  std::thread([&] { hub.send("x"); }).join();
  EXPECT_TRUE(text.empty()) << "must not complete inline on the sender's thread";
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(text, "x");
}

TEST(Hub, CancelEndsAParkedAndEveryLaterReceive) {
  WsHub hub;
  auto sub = hub.subscribe();
  boost::asio::io_context io;
  int closed = 0;
  sub->async_receive(boost::asio::bind_executor(io, [&](Received r) { closed += r.closed; }));
  sub->cancel();
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(closed, 1);
  hub.send("after");
  auto r = sub->try_receive();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->closed);
}

}  // namespace
}  // namespace parvolo
