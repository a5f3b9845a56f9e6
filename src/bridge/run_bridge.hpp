// The back end without a window, as parvolo-bridge runs it and as the Windows
// desktop program runs it behind its browser window: the bus, the static page
// server, the connector and the loopback control endpoint, until a stop request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/bus/ws_server.hpp"

namespace parvolo {

// Who may join the bus, how many, and where state is kept.
struct BusGuardOptions {
  std::vector<std::string> allow_origins;
  bool allow_any_origin = false;
  std::size_t max_clients = ws_default_max_clients;
  std::string state_dir;
};

struct BridgeOptions {
  unsigned short control_port = 21080;
  unsigned short ws_port = ws_default_port;
  unsigned short http_port = 8080;
  std::vector<std::string> also_list;
  BusGuardOptions guard;
};

// The back end's options, after add_usual_options.
void add_bridge_options(CLI::App& cli, BridgeOptions& options);

// Asks the back end to shut down in order, as Ctrl-C does; any thread, any
// time (after the end it does nothing). `why` goes to the log.
using StopBridge = std::function<void(const std::string& why)>;

struct BridgeHooks {
  // On the main loop's thread once the control endpoint listens on
  // 127.0.0.1:control_port, before the loop runs.
  std::function<void(unsigned short control_port, StopBridge stop)> ready;
  // What ended the program before it ran, also written to stderr.
  std::function<void(const std::string& message)> failed;
};

// Runs the back end until a stop request; the exit status. `program` names it
// in messages and the log; `argv0` stands in for an unknown executable path.
int run_bridge(std::string_view program, const char* argv0, const BridgeOptions& options,
               const BridgeHooks& hooks = {});

}  // namespace parvolo
