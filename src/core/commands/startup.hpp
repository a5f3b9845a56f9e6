// The start-up both programs share: the bus, the shared state and the three
// background tasks that run until the process ends. It lives with the commands,
// above the bus and the state, because it builds what Managed is made of.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/bus/origin_policy.hpp"
#include "core/bus/ws_server.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;
class BusClients;
class OutageLog;

struct BackgroundOptions {
  unsigned short ws_port = ws_default_port;
  // Saved state (line mapping, allowed origins, outage history) is restored
  // from here and saved here; empty: nothing is restored or saved.
  std::filesystem::path state_dir;
  // --allow-origin and --allow-any-origin; the saved list is added from state_dir.
  OriginPolicyOptions origins;
  std::size_t max_clients = ws_default_max_clients;
};

struct Background {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  std::shared_ptr<OriginPolicy> origins;
  std::shared_ptr<BusClients> clients;
  // Watches the bus's native clients from the start: the competition
  // software leaving is an outage.
  std::shared_ptr<OutageLog> outages;
  // The bound bus port, or why binding failed; the program goes on either way.
  std::expected<unsigned short, std::string> ws_port;
};

// Builds the hub and Shared (with the saved line mapping), then starts the
// WebSocket server on `bus` (one thread) and the trigger task and the event
// recorder on `listeners`, in that order, before anything else so Equipe can
// connect and be recorded while the rest is still starting. Logging must be set
// up before: a failed bind is logged.
Background start_background(const boost::asio::any_io_executor& bus, const boost::asio::any_io_executor& listeners,
                            BackgroundOptions options = {});

}  // namespace parvolo
