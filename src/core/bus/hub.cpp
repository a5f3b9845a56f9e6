// WsHub: one ring of immutable texts, one cursor per subscriber.
#include "core/bus/hub.hpp"

#include <algorithm>
#include <atomic>

namespace parvolo {

struct WsHub::State {
  explicit State(std::size_t cap) : byte_cap(cap) {}

  const std::size_t byte_cap;
  mutable std::mutex mutex;
  std::vector<Text> ring = std::vector<Text>(capacity);  // guarded by mutex
  // Each text's wire form, when a delivery is attached; counted in held_bytes too.
  std::vector<Text> wires = std::vector<Text>(capacity);  // guarded by mutex
  // Readers still due to take each slot's text; at 0 the slot lets go of it,
  // so a burst of big texts is freed as soon as every subscriber passed it.
  std::vector<std::uint32_t> unread = std::vector<std::uint32_t>(capacity);  // guarded by mutex
  // The ring holds the texts numbered [first_seq, next_seq).
  std::uint64_t first_seq = 0;             // guarded by mutex
  std::uint64_t next_seq = 0;              // guarded by mutex
  std::size_t held_bytes = 0;              // guarded by mutex; sum of the sizes in ring and wires
  std::vector<Subscription*> subscribers;  // guarded by mutex
  // Those of them with a receive parked: a send looks at these only.
  std::vector<Subscription*> parked;  // guarded by mutex
  bool closed = false;                // guarded by mutex
  // Read by every send before it takes the mutex.
  std::atomic<std::weak_ptr<InlineDelivery>> delivery;

  // Caller holds mutex.
  void release_locked(std::size_t slot) {
    if (!ring[slot]) return;
    held_bytes -= ring[slot]->size();
    ring[slot].reset();
    if (!wires[slot]) return;
    held_bytes -= wires[slot]->size();
    wires[slot].reset();
  }

  // Caller holds mutex. Readers that had not taken it see a lag on their next receive.
  void drop_oldest_locked() {
    const auto slot = first_seq % capacity;
    release_locked(slot);
    unread[slot] = 0;
    ++first_seq;
  }

  // Caller holds mutex; `seq` is held in the ring and this reader had not taken it.
  void passed_locked(std::uint64_t seq) {
    const auto slot = seq % capacity;
    if (unread[slot] > 0 && --unread[slot] == 0) release_locked(slot);
  }

  // Caller holds mutex.
  std::optional<Received> take_locked(Subscription& sub) {
    if (sub.cancelled_) return Received{.closed = true};
    if (sub.cursor_ < first_seq) {
      Received r{.lagged = first_seq - sub.cursor_};
      sub.cursor_ = first_seq;
      return r;
    }
    while (sub.wanted_ && sub.cursor_ < next_seq && !sub.wanted_(*ring[sub.cursor_ % capacity]))
      passed_locked(sub.cursor_++);
    if (sub.cursor_ < next_seq) {
      const auto slot = sub.cursor_ % capacity;
      Received r{.text = ring[slot], .wire = wires[slot], .seq = sub.cursor_, .behind = next_seq - sub.cursor_ - 1};
      passed_locked(sub.cursor_++);
      return r;
    }
    return std::nullopt;
  }
};

WsHub::WsHub(std::size_t byte_cap) : state_(std::make_shared<State>(byte_cap)) {}

std::size_t WsHub::send(std::string text) { return send(std::make_shared<const std::string>(std::move(text))); }

std::size_t WsHub::send(Text text) {
  const auto delivery = state_->delivery.load().lock();
  const std::size_t receivers = put(std::move(text), delivery.get());
  if (delivery && receivers > 0) delivery->deliver();
  return receivers;
}

void WsHub::send_all(std::span<std::string> texts) {
  const auto delivery = state_->delivery.load().lock();
  std::size_t receivers = 0;
  for (auto& text : texts) receivers = put(std::make_shared<const std::string>(std::move(text)), delivery.get());
  if (delivery && receivers > 0) delivery->deliver();
}

std::size_t WsHub::put(Text text, InlineDelivery* delivery) {
  std::vector<std::unique_ptr<Subscription::Waiter>> ready;
  std::size_t receivers = 0;
  Text wire = delivery ? delivery->wire_form(*text) : nullptr;
  const std::size_t bytes = text->size() + (wire ? wire->size() : 0);
  std::uint64_t seq = 0;
  {
    std::lock_guard lock(state_->mutex);
    receivers = state_->subscribers.size();
    if (receivers == 0) return 0;
    if (state_->next_seq - state_->first_seq == capacity) state_->drop_oldest_locked();
    seq = state_->next_seq;
    const auto slot = seq % capacity;
    ++state_->next_seq;
    // A parked subscriber was at the end of the ring: this text is its next;
    // one that does not want it lets it pass and stays parked.
    std::size_t passed = 0, still_parked = 0;
    for (Subscription* sub : state_->parked) {
      if (sub->waiter_) {
        ++sub->cursor_;
        ++passed;
        if (sub->wanted_ && !sub->wanted_(*text)) {
          state_->parked[still_parked++] = sub;
          continue;
        }
        ready.push_back(std::move(sub->waiter_));
      }
    }
    state_->parked.resize(still_parked);
    const auto unread = static_cast<std::uint32_t>(receivers - passed);
    state_->unread[slot] = unread;
    if (unread > 0) {
      // Room for it: older texts go first, down to none.
      while (state_->held_bytes + bytes > state_->byte_cap && state_->first_seq + 1 < state_->next_seq)
        state_->drop_oldest_locked();
      state_->ring[slot] = text;
      state_->wires[slot] = wire;
      state_->held_bytes += bytes;
    }
  }
  for (auto& waiter : ready) waiter->complete(Received{.text = text, .wire = wire, .seq = seq});
  if (delivery) delivery->noted(*text, seq);
  return receivers;
}

void WsHub::attach(const std::shared_ptr<InlineDelivery>& delivery) { state_->delivery.store(delivery); }

std::unique_ptr<Subscription> WsHub::subscribe(Wanted wanted) {
  auto sub = std::unique_ptr<Subscription>(new Subscription(state_));
  sub->wanted_ = wanted;
  std::lock_guard lock(state_->mutex);
  sub->cursor_ = state_->next_seq;
  sub->cancelled_ = state_->closed;
  state_->subscribers.push_back(sub.get());
  return sub;
}

void WsHub::close() {
  std::vector<std::unique_ptr<Subscription::Waiter>> waiters;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    for (auto* sub : state_->subscribers) {
      sub->cancelled_ = true;
      if (sub->waiter_) waiters.push_back(std::move(sub->waiter_));
    }
    state_->parked.clear();
  }
  for (auto& waiter : waiters) waiter->complete(Received{.closed = true});
}

std::size_t WsHub::subscriber_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->subscribers.size();
}

std::size_t WsHub::held_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->held_bytes;
}

Subscription::Subscription(std::shared_ptr<WsHub::State> state) : state_(std::move(state)) {}

Subscription::~Subscription() {
  std::lock_guard lock(state_->mutex);
  std::erase(state_->subscribers, this);
  std::erase(state_->parked, this);
  // What this reader never took no longer waits for it.
  for (auto seq = std::max(cursor_, state_->first_seq); seq < state_->next_seq; ++seq) state_->passed_locked(seq);
  // A parked receive owns the coroutine that owns this subscription, so one can
  // only be left here while that coroutine is being torn down: never resume it.
  (void)waiter_.release();
}

std::uint64_t Subscription::backlog() const {
  std::lock_guard lock(state_->mutex);
  return state_->next_seq - std::max(cursor_, state_->first_seq);
}

std::optional<Received> Subscription::try_receive() {
  std::lock_guard lock(state_->mutex);
  return state_->take_locked(*this);
}

void Subscription::cancel() {
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard lock(state_->mutex);
    cancelled_ = true;
    waiter = std::move(waiter_);
    std::erase(state_->parked, this);
  }
  if (waiter) waiter->complete(Received{.closed = true});
}

void Subscription::start_wait(std::unique_ptr<Waiter> waiter) {
  std::optional<Received> now;
  {
    std::lock_guard lock(state_->mutex);
    now = state_->take_locked(*this);
    if (!now) {
      waiter_ = std::move(waiter);
      state_->parked.push_back(this);
      return;
    }
  }
  waiter->complete(std::move(*now));
}

}  // namespace parvolo
