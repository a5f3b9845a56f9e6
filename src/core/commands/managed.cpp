// Managed: the process-wide objects of a new process.
#include "core/commands/managed.hpp"

#include "core/bus/bus_clients.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/device/serial_state.hpp"
#include "core/state/outage_log.hpp"
#include "core/web/serve_state.hpp"

namespace parvolo {

// Takes the hub, shared state, application and executor from the caller and creates the other
// members new, so two calls share only what was passed in.
Managed make_managed(std::shared_ptr<WsHub> hub, SharedHandle shared, std::shared_ptr<Application> app,
                     boost::asio::any_io_executor workers) {
  // Designated initialisers must follow the order of the fields in Managed; moving a field there
  // means moving it here.
  return Managed{.hub = std::move(hub),
                 .shared = std::move(shared),
                 .serial = std::make_shared<SerialState>(),
                 .serve = std::make_shared<ServeState>(),
                 .app = std::move(app),
                 .origins = std::make_shared<OriginPolicy>(),
                 .clients = std::make_shared<BusClients>(),
                 .outages = std::make_shared<OutageLog>(),
                 .workers = std::move(workers)};
}

}  // namespace parvolo
