// The delivery pass and each client's outlet.
#include "core/bus/delivery.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "core/bus/ws_wire.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/socket_send.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;

std::chrono::milliseconds steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

Delivery::Delivery(Strand bus) : bus_(std::move(bus)) {
  buffers_.reserve(gather);
  taken_.reserve(gather);
}

Text Delivery::wire_form(const std::string& text) const {
  return std::make_shared<const std::string>(ws_text_frame(text));
}

void Delivery::noted(const std::string& text, std::uint64_t seq) {
  if (is_running_time(text)) {
    auto newest = newest_tick_.load();
    while ((newest == no_tick || newest < seq) && !newest_tick_.compare_exchange_weak(newest, seq)) {
    }
  } else {
    not_only_ticks_ = true;
  }
  sent_.fetch_add(1);
}

void Delivery::deliver() {
  const bool on_bus = bus_.running_in_this_thread();
  for (int round = 0;; ++round) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (on_bus) {
      lock.lock();
    } else if (!lock.try_lock()) {
      // The holder delivers this text too if it came in time; if not, the
      // bus's strand does, so no text is ever left waiting for the next.
      deliver_on_bus();
      return;
    }
    const auto seen = sent_.load();
    deliver_locked();
    lock.unlock();
    if (sent_.load() == seen) return;
    // More came meanwhile: a sender's thread takes one more turn, not a flood.
    if (!on_bus && round > 0) {
      deliver_on_bus();
      return;
    }
  }
}

void Delivery::deliver_on_bus() {
  if (bus_deliver_posted_.exchange(true)) return;
  asio::post(bus_, [self = shared_from_this()] {
    self->bus_deliver_posted_ = false;
    self->deliver();
  });
}

void Delivery::deliver_locked() {
  const auto now = steady_ms();
  const bool only_ticks = !not_only_ticks_.exchange(false);
  // Clients with nothing due cost a look at their entry; the next clients'
  // state is fetched while a write runs, or a pass over a crowd would wait
  // on memory once or twice per client.
  auto due = [&](Entry& e) { return !only_ticks || now >= e.quiet_until || e.left_alone >= longest_quiet; };
  const std::size_t count = outlets_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& entry = outlets_[i];
    if (!due(entry)) {
      ++entry.left_alone;
      continue;
    }
    if (i + 2 < count && due(outlets_[i + 2])) outlets_[i + 2].outlet->prefetch(false);
    if (i + 1 < count && due(outlets_[i + 1])) outlets_[i + 1].outlet->prefetch(true);
    entry.left_alone = 0;
    Outlet* outlet = entry.outlet;
    if (!outlet->ready_locked()) continue;
    outlet->flush_locked(now);
    entry.quiet_until = outlet->pace_.quiet_until();
  }
}

Outlet::Outlet(std::shared_ptr<Delivery> delivery, asio::ip::tcp::socket socket, std::unique_ptr<Subscription> sub,
               std::chrono::milliseconds pace, std::string peer)
    : sub_(std::move(sub)),
      pace_(pace),
      delivery_(std::move(delivery)),
      socket_(std::move(socket)),
      peer_(std::move(peer)) {
  held_.reserve(Delivery::gather);
  std::lock_guard lock(delivery_->mutex_);
  delivery_->outlets_.push_back({this});
}

Outlet::~Outlet() {
  std::lock_guard lock(delivery_->mutex_);
  auto& outlets = delivery_->outlets_;
  std::erase_if(outlets, [this](const Delivery::Entry& e) { return e.outlet == this; });
}

void Outlet::open() {
  std::lock_guard lock(delivery_->mutex_);
  if (ended_) return;
  open_ = true;
  if (!blocked_) flush_locked(steady_ms());
}

void Outlet::write(std::string bytes, Done done) {
  std::lock_guard lock(delivery_->mutex_);
  if (ended_) {
    done(asio::error::broken_pipe);
    return;
  }
  held_.push_back({std::make_shared<const std::string>(std::move(bytes)), std::move(done)});
  if (!blocked_) flush_locked(steady_ms());
}

void Outlet::end() {
  std::lock_guard lock(delivery_->mutex_);
  if (ended_) return;
  // What is held (a close frame, typically) goes if the socket takes it now.
  open_ = false;
  if (!blocked_) flush_locked(steady_ms());
  end_locked();
}

void Outlet::close() {
  std::lock_guard lock(delivery_->mutex_);
  end_locked();
  boost::system::error_code ec;
  socket_.close(ec);
}

void Outlet::release() {
  std::lock_guard lock(delivery_->mutex_);
  end_locked();
  boost::system::error_code ec;
  socket_.close(ec);
  report_lost_locked();
  sub_.reset();
}

void Outlet::shut() {
  std::lock_guard lock(delivery_->mutex_);
  fail_locked();
}

Outlet::Counts Outlet::counts() const {
  // The subscription's own lock: its count of texts not yet taken.
  const std::uint64_t waiting = sub_ ? sub_->backlog() : 0;
  return {.sent = sent_total_.load(std::memory_order_relaxed),
          .lag = waiting + held_texts_.load(std::memory_order_relaxed),
          .lost = lost_total_.load(std::memory_order_relaxed)};
}

void Outlet::end_locked() {
  ended_ = true;
  for (std::size_t i = held_first_; i < held_.size(); ++i) {
    if (held_[i].done) held_[i].done(asio::error::broken_pipe);
  }
  held_.clear();
  held_first_ = 0;
  offset_ = 0;
  held_texts_.store(0, std::memory_order_relaxed);
}

void Outlet::flush_locked(std::chrono::milliseconds now) {
  auto& buffers = delivery_->buffers_;
  auto& taken = delivery_->taken_;
  for (;;) {
    buffers.clear();
    taken.clear();
    for (std::size_t i = held_first_; i < held_.size() && buffers.size() < Delivery::gather; ++i)
      buffers.push_back(asio::buffer(*held_[i].bytes) + (i == held_first_ ? offset_ : 0));
    bool drained = false;
    const auto newest = delivery_->newest_tick_.load();
    while (open_ && sub_ && buffers.size() < Delivery::gather) {
      auto r = sub_->try_receive();
      if (!r || r->closed) {
        drained = true;
        break;
      }
      if (r->lagged) {
        note_lost_locked(r->lagged);
        continue;
      }
      if (pace_.keep(*r->text, r->seq == newest, r->behind, now)) {
        // A text sent before the delivery was attached has no wire form yet.
        Text wire = r->wire ? std::move(r->wire) : delivery_->wire_form(*r->text);
        buffers.push_back(asio::buffer(*wire));
        taken.push_back(std::move(wire));
      }
      // Nothing after it: no need to ask again.
      drained = r->behind == 0;
      if (drained) break;
    }
    if (buffers.empty()) {
      if (drained) report_lost_locked();
      return;
    }
    boost::system::error_code ec;
    const std::size_t sent = send_now(socket_.native_handle(), buffers, ec);
    if (ec && ec != asio::error::would_block) {
      fail_locked();
      return;
    }
    consume_locked(sent, taken);
    if (held_first_ < held_.size()) {
      wait_writable_locked();
      return;
    }
    if (drained) {
      report_lost_locked();
      return;
    }
    if (!open_) return;
  }
}

void Outlet::consume_locked(std::size_t sent, std::vector<Text>& taken) {
  // Texts written whole; the WebSocket layer's own bytes (with `done`) are none.
  std::uint64_t texts = 0;
  while (held_first_ < held_.size()) {
    Held& first = held_[held_first_];
    const std::size_t left = first.bytes->size() - offset_;
    if (sent < left) {
      offset_ += sent;
      sent = 0;
      break;
    }
    sent -= left;
    if (first.done) {
      first.done({});
    } else {
      ++texts;
    }
    first = {};
    ++held_first_;
    offset_ = 0;
  }
  std::size_t i = 0;
  if (held_first_ == held_.size()) {
    held_.clear();
    held_first_ = 0;
    for (; i < taken.size() && sent >= taken[i]->size(); ++i) sent -= taken[i]->size();
    texts += i;
    offset_ = sent;
  } else if (held_first_ > held_.size() / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(held_first_));
    held_first_ = 0;
  }
  for (; i < taken.size(); ++i) held_.push_back({std::move(taken[i]), {}});
  sent_total_.fetch_add(texts, std::memory_order_relaxed);
  const auto held_texts = std::count_if(held_.begin() + static_cast<std::ptrdiff_t>(held_first_), held_.end(),
                                        [](const Held& h) { return !h.done; });
  held_texts_.store(static_cast<std::uint64_t>(held_texts), std::memory_order_relaxed);
}

void Outlet::wait_writable_locked() {
  blocked_ = true;
  if (waiting_) return;
  waiting_ = true;
  auto wait = [self = shared_from_this()] {
    self->socket_.async_wait(asio::ip::tcp::socket::wait_write,
                             [self](const boost::system::error_code& ec) { self->writable(ec); });
  };
  // The socket's operations start on the bus's strand only.
  if (delivery_->bus_.running_in_this_thread()) {
    wait();
  } else {
    asio::post(delivery_->bus_, std::move(wait));
  }
}

void Outlet::writable(const boost::system::error_code& ec) {
  std::lock_guard lock(delivery_->mutex_);
  waiting_ = false;
  if (ended_) return;
  if (ec) {
    fail_locked();
    return;
  }
  blocked_ = false;
  flush_locked(steady_ms());
}

// The client is gone or broken: its reader sees the end of the stream and
// releases the outlet on the bus's strand. Shutting down, unlike closing,
// is safe from any thread.
void Outlet::fail_locked() {
  end_locked();
  boost::system::error_code ec;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
}

void Outlet::note_lost_locked(std::uint64_t lost) {
  if (lost_ == 0) lagging_since_ = Clock::now();
  lost_ += lost;
  lost_total_.fetch_add(lost, std::memory_order_relaxed);
}

void Outlet::report_lost_locked() {
  if (lost_ == 0) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lagging_since_).count();
  log_main()->warn("⚠️ client WebSocket {} en retard: {} messages perdus en {} s", peer_, lost_, seconds);
  lost_ = 0;
}

}  // namespace parvolo
