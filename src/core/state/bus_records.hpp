// What bus texts mean for the shared state: the event recorder's and the
// trigger task's rules, without the bus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/state/shared.hpp"

namespace parvolo {

// Records what one bus text means for the event log and competition context.
void record_message(Locked<Shared>& shared, std::string_view text);

// Whether a text is an `output` message: the competition software's alone.
bool is_output_message(std::string_view text);

// The encoded pulse that answers a trigger request, or nothing when the text
// is not one. Counts the pulse on its slot.
std::optional<std::string> trigger_pulse_for(Locked<Shared>& shared, std::string_view text, std::uint64_t now_ms);

// The node text of a trigger request read as a counter slot: optional "+",
// digits, at most 255, after trimming.
std::optional<std::uint8_t> parse_node_slot(std::string_view node);

}  // namespace parvolo
