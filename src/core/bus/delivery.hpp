// Delivery: takes each text the hub sends to every WebSocket client in one
// pass, on the sender's own thread. The hub frames a text once; the pass
// writes those bytes straight to the socket of every client that has nothing
// queued and leaves the text in the subscription of one whose socket is full,
// to be written when it can take more.
//
// Outlet: one client's sending side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/pace.hpp"

namespace parvolo {

class Outlet;

class Delivery final : public InlineDelivery, public std::enable_shared_from_this<Delivery> {
 public:
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;

  // `bus`: the strand the clients' sockets live on.
  explicit Delivery(Strand bus);

  Text wire_form(const std::string& text) const override;
  void noted(const std::string& text, std::uint64_t seq) override;
  // Delivers what the hub holds to every client that can take it. Any thread;
  // off the bus's strand it never waits for the lock: whoever holds it
  // delivers, and the bus's strand makes sure of it.
  void deliver() override;

 private:
  friend class Outlet;
  static constexpr std::uint64_t no_tick = std::numeric_limits<std::uint64_t>::max();
  // Texts one send to a socket gathers at most.
  static constexpr std::size_t gather = 64;

  void deliver_locked();
  void deliver_on_bus();

  // A pass that brings only ticks leaves a paced client alone this many
  // times at most before it takes them (and drops all but the newest), so
  // even a long pace keeps the hub's ring free.
  static constexpr std::uint32_t longest_quiet = 64;

  // One client in a pass, laid out one after the other so that a pass over
  // a crowd of paced clients that have nothing due reads little memory.
  struct Entry {
    Outlet* outlet;
    std::chrono::milliseconds quiet_until{};  // before it, ticks alone need not be taken
    std::uint32_t left_alone = 0;
  };

  Strand bus_;
  std::mutex mutex_;
  std::vector<Entry> outlets_;  // guarded by mutex_
  // Scratch of one send, kept for its capacity.
  std::vector<boost::asio::const_buffer> buffers_;  // guarded by mutex_
  std::vector<Text> taken_;                         // guarded by mutex_
  // Texts the hub told of: a sender that sees it move delivers once more.
  std::atomic<std::uint64_t> sent_{0};
  // Whether a text other than a tick came since the last pass began.
  std::atomic<bool> not_only_ticks_{true};
  // The hub's place of its newest runningTime: a paced client gets no other.
  std::atomic<std::uint64_t> newest_tick_{no_tick};
  std::atomic<bool> bus_deliver_posted_{false};
};

class Outlet : public std::enable_shared_from_this<Outlet> {
 public:
  // Joins the delivery at once, closed: texts wait in `sub` until open().
  Outlet(std::shared_ptr<Delivery> delivery, boost::asio::ip::tcp::socket socket, std::unique_ptr<Subscription> sub,
         std::chrono::milliseconds pace, std::string peer);
  ~Outlet();
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  // For reading, on the bus's strand only.
  boost::asio::ip::tcp::socket& socket() { return socket_; }
  const std::string& peer() const { return peer_; }

  // The opening handshake is done: texts flow, those that waited first.
  void open();
  // Bytes of the WebSocket layer itself (handshake answer, ping, pong, close
  // frame): they leave after what the outlet holds, never inside a text's
  // frame. `done` is called once they left, or with an error once the outlet
  // has ended: a client that sends pings and never reads is not answered
  // faster than it reads.
  using Done = std::move_only_function<void(boost::system::error_code)>;
  void write(std::string bytes, Done done);
  // The connection is closing: nothing more is sent, save what is held now
  // if the socket takes it at once.
  void end();
  // Ends and closes the socket. On the bus's strand.
  void close();
  // The client is gone: ends, closes, and lets go of the subscription, whose
  // lag is logged if a stretch of it is unreported. On the bus's strand.
  void release();
  // Ends the connection from any thread: its reader sees the end and releases it.
  void shut();

  // Texts written to the client whole, texts held for it not yet written
  // (in the hub or here), texts it missed. From any thread, before release().
  struct Counts {
    std::uint64_t sent = 0;
    std::uint64_t lag = 0;
    std::uint64_t lost = 0;
  };
  Counts counts() const;

 private:
  friend class Delivery;
  using Clock = std::chrono::steady_clock;

  // All below: caller holds delivery_->mutex_.
  bool ready_locked() const { return open_ && !blocked_ && !ended_; }
  // Asks the processor for what a pass reads of this outlet; `deep`: its
  // subscription too, which needs the outlet itself at hand.
  // Inlined, or the compiler, which sees no effect, drops the call.
  [[gnu::always_inline]] void prefetch(bool deep) const {
    for (std::size_t at = 0; at < sizeof(Outlet); at += 64)
      __builtin_prefetch(reinterpret_cast<const char*>(this) + at);
    if (deep && sub_) __builtin_prefetch(sub_.get());
  }
  // Writes what is held, then what the subscription holds, in sends of up to
  // `gather` texts, until the socket is full or nothing is left. `now`
  // paces the ticks.
  void flush_locked(std::chrono::milliseconds now);
  // Drops from `held_` the `sent` bytes a send took; what `taken` still holds
  // is kept after them.
  void consume_locked(std::size_t sent, std::vector<Text>& taken);
  // Ends the outlet; what it held is dropped, its writers told.
  void end_locked();
  void wait_writable_locked();
  void fail_locked();
  void note_lost_locked(std::uint64_t lost);
  void report_lost_locked();

  void writable(const boost::system::error_code& ec);

  // What a pass reads comes first, together (guarded by delivery_->mutex_).
  bool open_ = false;
  bool blocked_ = false;  // the socket is full: it is written when it can take more
  bool waiting_ = false;  // a wait for that is pending
  bool ended_ = false;
  std::unique_ptr<Subscription> sub_;
  // Taken but not yet written, in order; the first from `offset_` on.
  struct Held {
    Text bytes;
    Done done;  // the WebSocket layer's own bytes only
  };
  std::vector<Held> held_;
  std::size_t held_first_ = 0;
  std::size_t offset_ = 0;
  Pace pace_;

  std::shared_ptr<Delivery> delivery_;
  boost::asio::ip::tcp::socket socket_;
  const std::string peer_;

  // Guarded by delivery_->mutex_.
  std::uint64_t lost_ = 0;  // since the last report
  Clock::time_point lagging_since_;
  // Written under delivery_->mutex_, read by counts() without it: a look at
  // the list of clients never holds a pulse up.
  std::atomic<std::uint64_t> sent_total_{0};
  std::atomic<std::uint64_t> lost_total_{0};
  std::atomic<std::uint64_t> held_texts_{0};
};

}  // namespace parvolo
