// Local clock milliseconds and the time text.
#include "core/protocol/clock.hpp"

#include <chrono>

#include <fmt/format.h>

#include "core/protocol/local_zone.hpp"

namespace parvolo {

// Reads the system clock in milliseconds, with or without the local zone's offset, and formats
// such counts as a time of day.
std::uint64_t local_clock_ms() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto utc_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  // The offset is taken for the same instant as the count; 3600 seconds adds 3,600,000 ms.
  return static_cast<std::uint64_t>(utc_ms + local_offset_seconds(system_clock::to_time_t(now)) * 1000);
}

std::uint64_t utc_clock_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

std::string time_text(std::uint64_t ms) {
  // 90,061,005 ms is 25 h 1 min 1.005 s and gives "01:01:01.005".
  return fmt::format("{:02}:{:02}:{:02}.{:03}", (ms / 3'600'000) % 24, (ms / 60'000) % 60, (ms / 1000) % 60, ms % 1000);
}

}  // namespace parvolo
