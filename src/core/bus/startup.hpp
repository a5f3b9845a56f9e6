// The start-up both programs share: the bus, the shared state and the three
// background tasks that run until the process ends.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/bus/ws_server.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;

struct Background {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  // The bound bus port, or why binding failed; the program goes on either way.
  std::expected<unsigned short, std::string> ws_port;
};

// Builds the hub and Shared, then starts the WebSocket server, the trigger task
// and the event recorder on `workers`, in that order, before anything else so
// Equipe can connect and be recorded while the rest is still starting.
Background start_background(const boost::asio::any_io_executor& workers, unsigned short ws_port = ws_default_port);

}  // namespace parvolo
