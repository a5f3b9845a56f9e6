// The local time zone's offset from UTC, as the system keeps it.
#pragma once

#include <cstdint>
#include <ctime>

namespace parvolo {

// Seconds to add to UTC for local wall time at `when` (summer time included).
// POSIX: local_zone_posix.cpp; Windows: local_zone_windows.cpp.
std::int64_t local_offset_seconds(std::time_t when);

}  // namespace parvolo
