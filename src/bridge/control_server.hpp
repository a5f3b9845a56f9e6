// The bridge's control endpoint: POST /invoke/<command> on 127.0.0.1 runs a
// command of the table, GET serves the UI bundle; requests from other hosts or
// origins are refused.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/commands/commands.hpp"
#include "core/web/static_files.hpp"

namespace parvolo {

// Connections the endpoint serves at once; when they are full, the one idle
// for longest gives its place up, and without an idle one 503 is the answer.
inline constexpr std::size_t control_max_connections = 16;

struct ControlOptions {
  unsigned short port = 21080;
  // What GET /api/bridge tells the page about the bus.
  unsigned short ws_port = 21000;
  // The UI bundle served beside the commands; none: pages answer 404.
  std::shared_ptr<const StaticFolder> pages;
};

// Binds 127.0.0.1:port on `main_loop` (the thread that runs it is the main
// thread for commands) and serves until the loop stops. Returns the bound port.
std::expected<unsigned short, std::string> start_control_server(boost::asio::io_context& main_loop, Managed& managed,
                                                                ControlOptions options);

}  // namespace parvolo
