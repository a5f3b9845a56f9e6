// Places, shares and taking back idle places.
#include "core/web/http_places.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace parvolo {
namespace {

// Without an address the search covers all places. The result is an index into held, which admit
// uses as a position in its own list, so both must keep the same order.
std::optional<std::size_t> oldest_idle(std::span<const HeldPlace> held, std::optional<std::string_view> address) {
  std::optional<std::size_t> oldest;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (!held[i].idle || (address && held[i].address != *address)) continue;
    if (!oldest || held[i].idle_since < held[*oldest].idle_since) oldest = i;
  }
  return oldest;
}

RoomVerdict take_back_or_refuse(std::optional<std::size_t> place) {
  // A default verdict is a refusal.
  if (!place) return {};
  return {RoomVerdict::Kind::take_back, *place};
}

}  // namespace

RoomVerdict make_room(std::span<const HeldPlace> held, std::string_view address, std::size_t per_address, bool room) {
  const auto own = static_cast<std::size_t>(
      std::count_if(held.begin(), held.end(), [&](const HeldPlace& p) { return p.address == address; }));
  // The share is checked before room, so an address at its limit cannot grow even when the server
  // has free places. With a limit of 2 and two places held, a third connection replaces the older
  // idle one, or is refused if both are busy.
  if (own >= per_address) return take_back_or_refuse(oldest_idle(held, address));
  if (room) return {RoomVerdict::Kind::enter};
  return take_back_or_refuse(oldest_idle(held, std::nullopt));
}

HttpPlace::HttpPlace(std::shared_ptr<HttpPlaces> owner, std::string address, ConnectionTicket units)
    : owner_(std::move(owner)), address_(std::move(address)), units_(std::move(units)) {}

HttpPlace::~HttpPlace() {
  std::lock_guard lock(owner_->mutex_);
  // A place taken back has already left the list. One still listed must be removed under the lock,
  // since admit follows the raw pointers in held_.
  if (!taken_back_) owner_->held_.remove(this);
}

void HttpPlace::on_taken_back(std::function<void()> close) {
  std::lock_guard lock(owner_->mutex_);
  // Taken back between its admission and its connection's start.
  if (taken_back_) {
    close();
    return;
  }
  close_ = std::move(close);
}

void HttpPlace::idle() {
  std::lock_guard lock(owner_->mutex_);
  idle_ = true;
  // The clock is a counter, not a time: each step is larger than the last, so no two stamps tie.
  idle_since_ = ++owner_->clock_;
}

bool HttpPlace::busy() {
  std::lock_guard lock(owner_->mutex_);
  idle_ = false;
  return !taken_back_;
}

HttpPlaces::HttpPlaces(std::shared_ptr<ConnectionGate> gate, std::size_t per_address)
    : gate_(std::move(gate)), per_address_(per_address) {}

ConnectionGate::Entry HttpPlaces::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  std::vector<HeldPlace> view;
  view.reserve(held_.size());
  for (const HttpPlace* p : held_) view.push_back({p->address_, p->idle_, p->idle_since_});

  // Room is asked of the gate only when the newcomer would use it.
  RoomVerdict verdict = make_room(view, address, per_address_, true);
  ConnectionTicket units;
  if (verdict.kind == RoomVerdict::Kind::enter) {
    units = gate_->try_enter().ticket;
    if (!units) verdict = make_room(view, address, per_address_, false);
  }
  if (verdict.kind == RoomVerdict::Kind::take_back) {
    auto victim = std::next(held_.begin(), static_cast<std::ptrdiff_t>(verdict.place));
    HttpPlace& taken = **victim;
    taken.taken_back_ = true;
    // The victim's units pass straight to the newcomer without going back through the gate, so no
    // other connection can claim them in between.
    units = std::move(taken.units_);
    held_.erase(victim);
    // Without a closer yet, the taken_back_ flag set above makes on_taken_back run it on arrival.
    if (taken.close_) taken.close_();
  }
  if (!units) return {.ticket = nullptr, .refused_in_a_row = ++refused_in_a_row_, .held = held_.size()};

  auto place = std::make_shared<HttpPlace>(shared_from_this(), address, std::move(units));
  // A new place starts idle, so it needs a stamp now: it can be taken back before its first
  // request.
  place->idle_since_ = ++clock_;
  held_.push_back(place.get());
  // The entry reports the refusals that came before this admission, so it must be filled before
  // the count is reset.
  ConnectionGate::Entry entry{.ticket = place, .refused_in_a_row = refused_in_a_row_, .held = held_.size()};
  refused_in_a_row_ = 0;
  return entry;
}

std::size_t HttpPlaces::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::shared_ptr<HttpPlace> place_of(const ConnectionTicket& ticket) {
  // The cast is unchecked, so the ticket must come from HttpPlaces::admit; a null ticket gives a
  // null pointer.
  return std::static_pointer_cast<HttpPlace>(ticket);
}

}  // namespace parvolo
