// The local zone's offset on POSIX systems: the broken-down time carries it.
#include "core/protocol/local_zone.hpp"

namespace parvolo {

std::int64_t local_offset_seconds(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

}  // namespace parvolo
