// Links on Windows, which names its ports without any: COM7 is COM7.
#include "core/device/port_links.hpp"

namespace parvolo {

namespace fs = std::filesystem;

std::optional<fs::path> link_target(const fs::path& link) { return link; }

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace parvolo
