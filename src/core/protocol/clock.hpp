// Local and UTC clock milliseconds and the HH:MM:SS.mmm time text used on the bus.
#pragma once

#include <cstdint>
#include <string>

namespace parvolo {

// UTC milliseconds since 1970 plus the local zone's current offset: local wall
// time counted as if it were UTC.
std::uint64_t local_clock_ms();

// UTC milliseconds since 1970: when something happened, for records that
// outlive the run.
std::uint64_t utc_clock_ms();

// "HH:MM:SS.mmm" of a millisecond count, hours taken modulo 24.
std::string time_text(std::uint64_t ms);

}  // namespace parvolo
