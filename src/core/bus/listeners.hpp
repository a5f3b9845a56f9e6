// The bridge's own bus listeners: the event recorder (pulses and Equipe
// activations into the event log) and the trigger task (pulse on request),
// each on its own subscription; what a text means is in state/bus_records.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;

// Both subscribe before they return, then run until the hub subscription ends.
void start_event_recorder(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared);
void start_trigger_task(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared);

}  // namespace parvolo
