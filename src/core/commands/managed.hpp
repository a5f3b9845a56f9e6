// Managed: the process-wide objects a command body works with.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/platform/application.hpp"
#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;
class OriginPolicy;
class BusClients;
class OutageLog;
struct SerialState;
struct ServeState;

// The managed state handed to commands.
struct Managed {
  std::shared_ptr<WsHub> hub;
  SharedHandle shared;
  std::shared_ptr<SerialState> serial;
  std::shared_ptr<ServeState> serve;
  std::shared_ptr<Application> app;
  // Which pages may join the bus.
  std::shared_ptr<OriginPolicy> origins;
  // Who is on it.
  std::shared_ptr<BusClients> clients;
  // When the device, the bus or the competition software was gone.
  std::shared_ptr<OutageLog> outages;
  // Where asynchronous commands run.
  boost::asio::any_io_executor workers;
};

// The managed state of a new process: no port held, default serve state,
// an origin policy that saves nothing, an empty list of bus clients, an
// outage history kept in memory (programs put theirs in place).
Managed make_managed(std::shared_ptr<WsHub> hub, SharedHandle shared, std::shared_ptr<Application> app,
                     boost::asio::any_io_executor workers);

}  // namespace parvolo
