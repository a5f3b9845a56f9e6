// Links and device files on POSIX.
#include "core/device/port_links.hpp"

#include <sys/stat.h>

namespace parvolo {

namespace fs = std::filesystem;

std::optional<fs::path> link_target(const fs::path& link) {
  std::error_code ec;
  auto target = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  return target;
}

// std::filesystem::equivalent refuses device files, which are all we compare.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace parvolo
