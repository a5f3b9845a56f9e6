// The list of bus clients.
#include "core/bus/bus_clients.hpp"

#include <algorithm>

#include "core/bus/delivery.hpp"

namespace parvolo {

std::string_view kind_name(BusClientKind kind) {
  switch (kind) {
    case BusClientKind::native:
      return "native";
    case BusClientKind::window:
      return "window";
    case BusClientKind::page:
      return "page";
    case BusClientKind::site:
      return "site";
  }
  return "native";
}

// Natives already listed are not announced to a new watch; it hears only of later changes between
// none and some.
void BusClients::watch_natives(NativesWatch watch) {
  std::lock_guard lock(mutex_);
  watch_ = std::move(watch);
}

std::shared_ptr<BusClient> BusClients::add(BusClientKind kind, std::optional<std::string> origin, std::string remote,
                                           std::shared_ptr<Outlet> outlet, std::uint64_t since_ms) {
  auto client = std::make_shared<BusClient>();
  client->kind = kind;
  // This must come before the next line, which moves the origin away.
  if (origin) client->canonical_origin = canonical_origin(*origin);
  client->origin = std::move(origin);
  client->remote = std::move(remote);
  client->outlet = std::move(outlet);
  client->since_ms = since_ms;
  std::lock_guard lock(mutex_);
  // Taking the id and appending under one lock keeps the list in id order.
  client->id = next_id_++;
  clients_.push_back(client);
  // Only the step from 0 to 1 calls the watch; a second native goes from 1 to 2 silently. The
  // count comes before the test of watch_, so it stays right with no watch set.
  if (kind == BusClientKind::native && natives_++ == 0 && watch_) watch_(true, client->remote);
  return client;
}

void BusClients::remove(const BusClient& client) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(clients_.begin(), clients_.end(), [&](const auto& c) { return c.get() == &client; });
  // A client no longer listed changes nothing, so a repeated removal can't lower natives_ twice.
  if (it == clients_.end()) return;
  // This drops the list's reference while `client` is still read below, so the caller must hold
  // its own.
  clients_.erase(it);
  if (client.kind == BusClientKind::native && --natives_ == 0 && watch_) watch_(false, client.remote);
}

std::vector<BusClientRow> BusClients::rows() const {
  std::vector<BusClientRow> out;
  std::lock_guard lock(mutex_);
  out.reserve(clients_.size());
  for (const auto& c : clients_) {
    const auto counts = c->outlet ? c->outlet->counts() : Outlet::Counts{};
    out.push_back({.id = c->id,
                   .kind = c->kind,
                   .origin = c->origin,
                   .remote = c->remote,
                   .since_ms = c->since_ms,
                   .sent = counts.sent,
                   .received = c->received.load(std::memory_order_relaxed),
                   .lag = counts.lag,
                   .lost = counts.lost,
                   .sent_output = c->sent_output.load(std::memory_order_relaxed)});
  }
  return out;
}

std::size_t BusClients::shut_from(std::string_view canonical) {
  // Outlets are copied out first because shut() takes the delivery's lock, which should not be
  // waited for under the list's. The shared pointers keep them alive meanwhile.
  std::vector<std::shared_ptr<Outlet>> outlets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& c : clients_) {
      // A client without an origin holds an empty optional, which equals no string, so it is never
      // shut here.
      if (c->canonical_origin == canonical && c->outlet) outlets.push_back(c->outlet);
    }
  }
  for (const auto& outlet : outlets) outlet->shut();
  return outlets.size();
}

}  // namespace parvolo
