// Shared start-up of the desktop program and the bridge.
#include "core/bus/startup.hpp"

#include "core/bus/hub.hpp"
#include "core/bus/listeners.hpp"

namespace parvolo {

Background start_background(const boost::asio::any_io_executor& workers, unsigned short ws_port) {
  auto hub = std::make_shared<WsHub>();
  SharedHandle shared = make_shared_state();
  // A failed bind does not return early: bound carries the error to the caller in ws_port, and the
  // trigger task and recorder still start on the same hub and state.
  auto bound = run_ws_server(workers, hub, "0.0.0.0", ws_port);
  start_trigger_task(workers, hub, shared);
  start_event_recorder(workers, hub, shared);
  return Background{.hub = std::move(hub), .shared = std::move(shared), .ws_port = std::move(bound)};
}

}  // namespace parvolo
