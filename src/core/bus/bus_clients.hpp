// Who is on the bus: one entry per open connection, from its handshake to its
// end, with what it sent and was sent; and the moment the last native client
// (the competition software) leaves or one comes back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus/origin_policy.hpp"

namespace parvolo {

class Outlet;

std::string_view kind_name(BusClientKind kind);

// One connection, as its reader sees it; counts are read from any thread.
struct BusClient {
  std::uint64_t id = 0;
  BusClientKind kind = BusClientKind::native;
  std::optional<std::string> origin;            // the Origin header as sent
  std::optional<std::string> canonical_origin;  // the same, as the allowed lists write it
  std::string remote;                           // "ip:port"
  std::uint64_t since_ms = 0;                   // UTC
  std::shared_ptr<Outlet> outlet;
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> sent_output{false};
};

struct BusClientRow {
  std::uint64_t id = 0;
  BusClientKind kind = BusClientKind::native;
  std::optional<std::string> origin;
  std::string remote;
  std::uint64_t since_ms = 0;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t lag = 0;
  std::uint64_t lost = 0;
  bool sent_output = false;
};

class BusClients {
 public:
  // Told, in order, when the first native client came (`present`) and when the
  // last one left (with its remote address). Called under the list's lock: keep it short.
  using NativesWatch = std::function<void(bool present, const std::string& remote)>;
  void watch_natives(NativesWatch watch);

  // Lists the client with the next id; it stays listed until `remove`.
  std::shared_ptr<BusClient> add(BusClientKind kind, std::optional<std::string> origin, std::string remote,
                                 std::shared_ptr<Outlet> outlet, std::uint64_t since_ms);
  // Its outlet is released after this, never before: a listed client's
  // outlet still has its subscription.
  void remove(const BusClient& client);

  // In connection order.
  std::vector<BusClientRow> rows() const;

  // Shuts the connections opened from `canonical_origin` down; their readers
  // end and remove them. The number shut.
  std::size_t shut_from(std::string_view canonical_origin);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<BusClient>> clients_;  // guarded by mutex_
  std::uint64_t next_id_ = 1;                        // guarded by mutex_
  std::size_t natives_ = 0;                          // guarded by mutex_
  NativesWatch watch_;                               // guarded by mutex_
};

}  // namespace parvolo
