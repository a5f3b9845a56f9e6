// Local clock milliseconds and the time text.
#include "core/protocol/clock.hpp"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

namespace parvolo {

std::uint64_t local_clock_ms() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto utc_ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t secs = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  return static_cast<std::uint64_t>(utc_ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

std::string time_text(std::uint64_t ms) {
  return fmt::format("{:02}:{:02}:{:02}.{:03}", (ms / 3'600'000) % 24, (ms / 60'000) % 60, (ms / 1000) % 60, ms % 1000);
}

}  // namespace parvolo
