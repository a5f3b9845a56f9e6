// The bridge's own bus listeners: the event recorder (pulses and Equipe
// activations into the event log) and the trigger task (pulse on request).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "core/state/shared.hpp"

namespace parvolo {

class WsHub;

// Records what one bus text means for the event log and competition context.
void record_message(Locked<Shared>& shared, std::string_view text);

// The encoded pulse that answers a trigger request, or nothing when the text
// is not one. Counts the pulse on its slot.
std::optional<std::string> trigger_pulse_for(Locked<Shared>& shared, std::string_view text, std::uint64_t now_ms);

// The node text of a trigger request read as a counter slot: optional "+",
// digits, at most 255, after trimming.
std::optional<std::uint8_t> parse_node_slot(std::string_view node);

// Both subscribe before they return, then run until the hub subscription ends.
void start_event_recorder(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared);
void start_trigger_task(const boost::asio::any_io_executor& ex, std::shared_ptr<WsHub> hub, SharedHandle shared);

}  // namespace parvolo
