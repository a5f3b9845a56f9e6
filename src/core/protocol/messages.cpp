// Encoding of the bridge's own bus messages.
#include "core/protocol/messages.hpp"

#include <nlohmann/json.hpp>

#include "core/protocol/clock.hpp"

namespace parvolo {
namespace {

using ordered = nlohmann::ordered_json;

ordered payload_of(const RunningTime& m) { return {{"time", m.time}, {"ticks", m.ticks}}; }

ordered payload_of(const Pulse& m) {
  ordered p = {{"timeTicks", m.time_ticks},
               {"node", m.node},
               {"resends", m.resends},
               {"batteryLevel", m.battery_level},
               {"RSSI", m.rssi}};
  if (m.channel) p["channel"] = *m.channel;
  if (m.input) p["input"] = *m.input;
  return p;
}

ordered payload_of(const Serial& m) { return {{"len", m.len}, {"ascii", m.ascii}, {"hex", m.hex}}; }

ordered payload_of(const Cmd& m) { return {{"cmd", m.cmd}, {"node", m.node}}; }

constexpr const char* type_of(const RunningTime&) { return "runningTime"; }
constexpr const char* type_of(const Pulse&) { return "pulse"; }
constexpr const char* type_of(const Serial&) { return "serial"; }
constexpr const char* type_of(const Cmd&) { return "cmd"; }

}  // namespace

std::string encode(const Outgoing& message) {
  return std::visit(
      [](const auto& m) {
        ordered envelope = {{"type", type_of(m)}, {"payload", payload_of(m)}};
        // Texts built from device bytes are already valid UTF-8; replace guards the rest.
        return envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      },
      message);
}

Pulse make_pulse(std::uint64_t time_ticks, std::string node, std::uint32_t resends, PulseSource source,
                 std::optional<std::uint8_t> channel, std::optional<std::uint8_t> input) {
  // Fixed texts, not readings: the device's battery and signal reach only the
  // diagnostic log. "5" is a full battery on the 0..5 scale; the RSSI text
  // tells a device's pulse ("79") from a bus trigger's ("95").
  return Pulse{.time_ticks = time_ticks,
               .node = std::move(node),
               .resends = std::to_string(resends),
               .battery_level = "5",
               .rssi = source == PulseSource::device ? "79" : "95",
               .channel = channel,
               .input = input};
}

RunningTime running_time_at(std::uint64_t ticks) { return RunningTime{time_text(ticks), ticks}; }

}  // namespace parvolo
