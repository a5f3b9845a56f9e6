// Time text and local clock milliseconds.
#include "core/protocol/clock.hpp"

#include <chrono>
#include <ctime>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Checks that time_text turns milliseconds into a time of day, dropping whole days, and that
// local_clock_ms is the UTC time shifted by the zone's offset.
TEST(Clock, TimeTextOfMilliseconds) {
  struct Case {
    const char* name;
    std::uint64_t ms;
    const char* text;
  };
  // Being 64 bits wide, it keeps 20'000 * day from overflowing an int.
  constexpr std::uint64_t day = 86'400'000;
  const Case cases[] = {
      {"zero", 0, "00:00:00.000"},
      {"after midnight", 12 * 3'600'000ull + 34 * 60'000 + 56'000 + 789, "12:34:56.789"},
      {"last millisecond of a day", day - 1, "23:59:59.999"},
      {"hours wrap modulo 24", 20'000 * day + 3'600'000 + 5, "01:00:00.005"},
      {"largest value", UINT64_MAX, "14:25:51.615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(time_text(c.ms), c.text);
  }
}

TEST(Clock, LocalClockIsUtcPlusTheZoneOffset) {
  const auto before = std::chrono::system_clock::now();
  const auto local = local_clock_ms();
  const std::time_t secs = std::chrono::system_clock::to_time_t(before);
  std::tm tm{};
  localtime_r(&secs, &tm);
  const auto utc_ms = std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count();
  // tm_gmtoff is in seconds east of UTC, so a zone two hours ahead adds 7,200,000 ms.
  const auto expected = utc_ms + tm.tm_gmtoff * 1000;
  // The two clocks are read one after the other, hence the tolerance of a second.
  EXPECT_NEAR(static_cast<double>(local), static_cast<double>(expected), 1000.0);
}

}  // namespace
}  // namespace parvolo
