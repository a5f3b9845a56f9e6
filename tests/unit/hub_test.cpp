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

TEST(Hub, CloseEndsEverySubscriptionParkedOrNotAndThoseToCome) {
  WsHub hub;
  auto parked = hub.subscribe();
  auto idle = hub.subscribe();
  boost::asio::io_context io;
  int closed = 0;
  parked->async_receive(boost::asio::bind_executor(io, [&](Received r) { closed += r.closed; }));
  hub.close();
  io.run_for(std::chrono::seconds(5));
  EXPECT_EQ(closed, 1);
  hub.send("after");
  auto late = hub.subscribe();
  for (auto* sub : {idle.get(), late.get()}) {
    auto r = sub->try_receive();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->closed);
  }
}

// Parks a receive on `io`; what it completes with lands in `got`.
void park(Subscription& sub, boost::asio::io_context& io, std::vector<std::string>& got) {
  sub.async_receive(boost::asio::bind_executor(io, [&got](Received r) {
    got.push_back(r.text ? *r.text : r.closed ? "<closed>" : "<lagged " + std::to_string(r.lagged) + ">");
  }));
}

// Everything a subscription holds right now, without waiting.
std::vector<std::string> held(Subscription& sub) {
  std::vector<std::string> out;
  while (auto r = sub.try_receive()) out.push_back(r->text ? *r->text : "<not a text>");
  return out;
}

// A parked receive takes the text it was woken with: the same text is never
// handed out again, whether the next receive parks or polls.
TEST(Hub, ParkedSubscribersGetEachTextExactlyOnce) {
  WsHub hub;
  boost::asio::io_context io;
  auto parked = hub.subscribe();
  auto other = hub.subscribe();
  auto polling = hub.subscribe();
  std::vector<std::string> got_parked, got_other;
  park(*parked, io, got_parked);
  park(*other, io, got_other);
  EXPECT_EQ(hub.send("1"), 3u);
  io.run();
  io.restart();
  EXPECT_EQ(got_parked, std::vector<std::string>{"1"});
  EXPECT_EQ(got_other, std::vector<std::string>{"1"});
  EXPECT_EQ(held(*parked), std::vector<std::string>{}) << "the woken text is not held a second time";

  // Parked again, and a second text: again once each.
  park(*parked, io, got_parked);
  hub.send("2");
  hub.send("3");
  io.run();
  io.restart();
  EXPECT_EQ(got_parked, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(held(*parked), std::vector<std::string>{"3"});
  EXPECT_EQ(held(*other), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(held(*polling), (std::vector<std::string>{"1", "2", "3"}));
}

// Subscribers that park at every text, over several turns of the ring: each
// sees every text once, in order, however the cursor wraps.
TEST(Hub, ExactlyOnceAcrossTheRingsWrapAround) {
  WsHub hub;
  boost::asio::io_context io;
  std::vector<std::unique_ptr<Subscription>> subs;
  std::vector<std::vector<std::string>> got(3);
  for (std::size_t i = 0; i < got.size(); ++i) subs.push_back(hub.subscribe());
  // Polling readers that start at other offsets of the ring.
  auto early = hub.subscribe();
  for (int i = 0; i < 5; ++i) hub.send("pre" + std::to_string(i));
  for (auto& sub : subs) held(*sub);
  auto late = hub.subscribe();

  std::vector<std::string> sent;
  std::vector<std::string> polled_early, polled_late;
  const std::size_t total = 3 * WsHub::capacity + 7;
  for (std::size_t i = 0; i < total; ++i) {
    for (std::size_t k = 0; k < subs.size(); ++k) park(*subs[k], io, got[k]);
    sent.push_back(std::to_string(i));
    hub.send(sent.back());
    io.run();
    io.restart();
    // Polling every few texts keeps these two within the ring.
    if (i % 100 == 0) {
      for (auto& t : held(*early)) polled_early.push_back(t);
      for (auto& t : held(*late)) polled_late.push_back(t);
    }
  }
  for (auto& t : held(*early)) polled_early.push_back(t);
  for (auto& t : held(*late)) polled_late.push_back(t);
  for (std::size_t k = 0; k < subs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k], sent);
    EXPECT_EQ(held(*subs[k]), std::vector<std::string>{});
  }
  ASSERT_EQ(polled_early.size(), total + 5);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), polled_early.begin() + 5));
  EXPECT_EQ(polled_late, sent);
}

// Mixed: one subscriber parks only now and then, drains in between; one
// parks on every text from another thread's sends.
TEST(Hub, ParkingAndPollingInTurnNeitherLosesNorRepeats) {
  WsHub hub;
  boost::asio::io_context io;
  auto sub = hub.subscribe();
  std::vector<std::string> got;
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < WsHub::capacity + 300; ++i) {
    sent.push_back(std::to_string(i));
    if (i % 3 == 0) {
      park(*sub, io, got);
      std::thread([&hub, text = sent.back()] { hub.send(text); }).join();
      io.run();
      io.restart();
    } else {
      hub.send(sent.back());
      if (i % 3 == 2) {
        for (auto& t : held(*sub)) got.push_back(t);
      }
    }
  }
  for (auto& t : held(*sub)) got.push_back(t);
  EXPECT_EQ(got, sent);
}

// A subscriber that does not want some texts is never woken for them and
// never receives them; it still gets the others in order.
TEST(Hub, TextsASubscriberDoesNotWantPassItBy) {
  WsHub hub;
  const WsHub::Wanted no_ticks = [](const std::string& text) { return !text.starts_with("tick"); };
  boost::asio::io_context io;
  auto parked = hub.subscribe(no_ticks);
  auto polling = hub.subscribe(no_ticks);
  std::vector<std::string> got;
  park(*parked, io, got);
  hub.send("tick 1");
  EXPECT_EQ(io.poll(), 0u) << "not woken for a tick";
  hub.send("pulse");
  hub.send("tick 2");
  hub.send("output");
  io.run();
  EXPECT_EQ(got, std::vector<std::string>{"pulse"});
  EXPECT_EQ(held(*parked), std::vector<std::string>{"output"});
  EXPECT_EQ(held(*polling), (std::vector<std::string>{"pulse", "output"}));
  EXPECT_EQ(hub.held_bytes(), 0u);
}

// What an attached delivery hears: each text's wire form is made once, for
// every subscriber; it is told of each text on the sender's thread once the
// text is in the ring and the hub's lock is free, and asked to deliver once
// per send, after all of a send_all's texts.
struct RecordingDelivery : InlineDelivery {
  Text wire_form(const std::string& text) const override {
    ++framed;
    return std::make_shared<const std::string>("<" + text + ">");
  }
  void noted(const std::string& text, std::uint64_t seq) override {
    auto r = watcher->try_receive();
    heard.push_back(text + "@" + std::to_string(seq) + (r && r->text && *r->text == text ? " held" : " missing"));
  }
  void deliver() override { heard.push_back("deliver"); }

  mutable int framed = 0;
  Subscription* watcher = nullptr;
  std::vector<std::string> heard;
};

TEST(Hub, AnAttachedDeliveryFramesEachTextOnceAndHearsOfItAfterTheLock) {
  WsHub hub;
  auto delivery = std::make_shared<RecordingDelivery>();
  auto watcher = hub.subscribe();
  auto a = hub.subscribe();
  auto b = hub.subscribe();
  delivery->watcher = watcher.get();
  hub.attach(delivery);
  hub.send("x");
  std::vector<std::string> together = {"y", "z"};
  hub.send_all(together);
  EXPECT_EQ(delivery->framed, 3);
  EXPECT_EQ(delivery->heard, (std::vector<std::string>{"x@0 held", "deliver", "y@1 held", "z@2 held", "deliver"}));
  for (auto* sub : {a.get(), b.get()}) {
    for (const char* text : {"x", "y", "z"}) {
      auto r = sub->try_receive();
      ASSERT_TRUE(r && r->text);
      EXPECT_EQ(*r->text, text);
      EXPECT_EQ(*r->wire, "<" + *r->text + ">");
    }
    EXPECT_FALSE(sub->try_receive());
  }

  delivery.reset();
  hub.send("after");
  EXPECT_FALSE(a->try_receive()->wire) << "the delivery's owner let go: nothing more is framed";
}

}  // namespace
}  // namespace parvolo
