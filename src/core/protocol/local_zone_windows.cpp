// The local zone's offset on Windows: local wall time read back as if it were UTC.
#include "core/protocol/local_zone.hpp"

#include <time.h>

namespace parvolo {

std::int64_t local_offset_seconds(std::time_t when) {
  std::tm local{};
  if (localtime_s(&local, &when) != 0) return 0;
  return static_cast<std::int64_t>(_mkgmtime(&local)) - static_cast<std::int64_t>(when);
}

}  // namespace parvolo
