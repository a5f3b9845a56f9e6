// Outgoing: the messages the bridge originates on the bus, and their exact
// compact encoding ({"type":...,"payload":{...}} with fixed member order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace parvolo {

struct RunningTime {
  std::string time;
  std::uint64_t ticks = 0;
};

struct Pulse {
  std::uint64_t time_ticks = 0;
  std::string node;
  std::string resends;
  std::string battery_level;
  std::string rssi;
  std::optional<std::uint8_t> channel;
  std::optional<std::uint8_t> input;
};

struct Serial {
  std::uint64_t len = 0;
  std::string ascii;
  std::string hex;
};

struct Cmd {
  std::string cmd;
  std::uint8_t node = 0;
};

using Outgoing = std::variant<RunningTime, Pulse, Serial, Cmd>;

// Who made a pulse: the timing device, or a `cmd` trigger on the bus.
enum class PulseSource { device, trigger };

// A pulse with the fields every pulse of a source carries alike.
Pulse make_pulse(std::uint64_t time_ticks, std::string node, std::uint32_t resends, PulseSource source,
                 std::optional<std::uint8_t> channel = std::nullopt, std::optional<std::uint8_t> input = std::nullopt);

std::string encode(const Outgoing& message);

// A runningTime message for local clock milliseconds `ticks`.
RunningTime running_time_at(std::uint64_t ticks);

}  // namespace parvolo
