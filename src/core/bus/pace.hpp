// Which texts a bus client gets: every text in order, with runningTime ticks
// thinned to the pace the client asked for in its bus address
// (ws://host:21000/?runningTime=100ms) and to the newest when it fell behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvolo {

// A client with more texts than this queued after a tick gets only the
// newest tick: older ones are stale, and skipping them is what lets a slow or
// starved connection catch up instead of losing pulses to lag.
inline constexpr std::uint64_t stale_tick_backlog = 64;

// The longest pace a client may ask for.
inline constexpr std::chrono::milliseconds longest_pace = std::chrono::minutes(1);

bool is_running_time(std::string_view text);

// The `runningTime` value of a request target ("/?runningTime=100ms"): a
// whole number of milliseconds ("ms") or seconds ("s"), from 1 ms to
// longest_pace. Anything else, or none: 0, every tick.
std::chrono::milliseconds running_time_pace(std::string_view target);

// One client's choice, text by text, in the order the bus sent them.
class Pace {
 public:
  explicit Pace(std::chrono::milliseconds period = {}) : period_(period) {}

  // Whether the client gets `text`, which leaves at `now` (any steady clock)
  // with `behind` texts queued after it; `newest`: no later tick has been
  // sent. A paced client gets a tick only when it is the newest and a
  // period has passed since the last one it got; an unpaced client gets
  // every tick unless it is far behind.
  bool keep(std::string_view text, bool newest, std::uint64_t behind, std::chrono::milliseconds now);

  // Until when no tick would be kept (0: every tick is).
  std::chrono::milliseconds quiet_until() const {
    return period_.count() > 0 && last_kept_ ? *last_kept_ + period_ : std::chrono::milliseconds{};
  }

 private:
  std::chrono::milliseconds period_;
  std::optional<std::chrono::milliseconds> last_kept_;
};

}  // namespace parvolo
