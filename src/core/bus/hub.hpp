// WsHub: the bounded broadcast ring of message texts that every producer and
// listener of the bus goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace parvolo {

using Text = std::shared_ptr<const std::string>;

// Outcome of one receive: a text, a lag (texts lost before the next one held),
// or the end of the subscription.
struct Received {
  Text text;
  std::uint64_t lagged = 0;
  bool closed = false;
  // The text as it goes on the wire, when the hub has a delivery attached.
  Text wire;
  // The text's place in the one order of the hub.
  std::uint64_t seq = 0;
  // Texts held after this one that the subscriber has not taken yet.
  std::uint64_t behind = 0;
};

class Subscription;

// A delivery that runs on the sender's thread, so a text reaches the sockets
// without a hand-over: the hub makes each text's wire form once, before
// taking its lock, and tells the delivery of the text once it let go of it.
class InlineDelivery {
 public:
  virtual ~InlineDelivery() = default;
  virtual Text wire_form(const std::string& text) const = 0;
  // Told of every text that reached a subscriber, in no particular order
  // between senders (`seq` gives the hub's order); then asked to deliver,
  // once per send.
  virtual void noted(const std::string& text, std::uint64_t seq) = 0;
  virtual void deliver() = 0;
};

class WsHub {
 public:
  static constexpr std::size_t capacity = 1024;
  // Bytes of text the ring holds at most. A client's text is at most 256 KiB,
  // so 1024 of them would pin 256 MiB; 32 MiB still keeps every slot for texts
  // of up to 32 KiB (the bus's own and Equipe's are far smaller), so only a
  // flood of big texts meets it, and then the oldest go first.
  static constexpr std::size_t default_byte_cap = std::size_t{32} * 1024 * 1024;

  // A text larger than `byte_cap` is still delivered, held alone.
  explicit WsHub(std::size_t byte_cap = default_byte_cap);
  WsHub(const WsHub&) = delete;
  WsHub& operator=(const WsHub&) = delete;

  // Never waits. When the ring is full, or the text would take it past its
  // byte cap, the oldest texts are dropped, and a subscriber that had not
  // taken them is told of its lag. Returns the number of subscribers that
  // will see the text (0: it is lost).
  std::size_t send(std::string text);
  std::size_t send(Text text);
  // Sends each text in turn (moving it out), and has an attached delivery
  // deliver them together: a client gets them in one write.
  void send_all(std::span<std::string> texts);

  // Which texts a subscriber takes; the others pass it by: it is not woken
  // for them and never receives them.
  using Wanted = bool (*)(const std::string& text);

  // A reading position at the current end of the ring.
  std::unique_ptr<Subscription> subscribe(Wanted wanted = nullptr);

  // The hub keeps only a weak reference: the delivery goes with its owner.
  void attach(const std::shared_ptr<InlineDelivery>& delivery);

  // Ends every subscription, now and to come: each pending receive and every
  // later one complete with `closed`. For an orderly shutdown: a parked
  // receive holds its executor's work, which Windows' I/O context waits for
  // when it is destroyed.
  void close();

  std::size_t subscriber_count() const;
  // Bytes of the texts the ring holds for subscribers that have not taken them.
  std::size_t held_bytes() const;

  struct State;

 private:
  // Puts the text in the ring and tells the delivery, if any, of it.
  std::size_t put(Text text, InlineDelivery* delivery);

  std::shared_ptr<State> state_;
};

class Subscription {
 public:
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Completes with the next text, a lag report or `closed` after cancel().
  // Completion always goes through the handler's executor, never inline.
  template <class Token>
  auto async_receive(Token&& token) {
    return boost::asio::async_initiate<Token, void(Received)>(
        [this](auto handler) { start_wait(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler))); },
        token);
  }

  // The next held text or lag, without waiting.
  std::optional<Received> try_receive();

  // Texts held in the ring that this reader has not taken yet.
  std::uint64_t backlog() const;

  // Ends the subscription: a pending receive and every later one complete with
  // `closed`. Safe from any thread.
  void cancel();

  // Internal: a parked receive, completed by a sender on another thread.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(Received r) = 0;
  };

 private:
  friend class WsHub;
  explicit Subscription(std::shared_ptr<WsHub::State> state);

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h) : handler(std::move(h)), work(boost::asio::get_associated_executor(handler)) {}
    void complete(Received r) override {
      auto ex = work.get_executor();
      boost::asio::post(ex, [h = std::move(handler), r = std::move(r)]() mutable { h(std::move(r)); });
      work.reset();
    }
    Handler handler;
    boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
  };

  void start_wait(std::unique_ptr<Waiter> waiter);

  std::shared_ptr<WsHub::State> state_;
  WsHub::Wanted wanted_ = nullptr;
  // All below guarded by state_->mutex.
  std::uint64_t cursor_ = 0;
  bool cancelled_ = false;
  std::unique_ptr<Waiter> waiter_;
  friend struct WsHub::State;
};

}  // namespace parvolo
