// Stable names of serial ports.
#include "core/device/port_links.hpp"

#include <algorithm>
#include <vector>

namespace parvolo {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> link_in(const fs::path& dir, const fs::path& port) {
  std::error_code ec;
  std::vector<fs::path> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) names.push_back(it->path());
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // Same device number and inode: relative links (../../ttyUSB0) and
    // ports given by another link compare as what they lead to.
    if (same_file(name, port)) return name;
  }
  return std::nullopt;
}

}  // namespace

PortLinks find_port_links(const fs::path& links_dir, const fs::path& port) {
  return PortLinks{link_in(links_dir / "by-id", port), link_in(links_dir / "by-path", port)};
}

std::optional<std::string> shown_link(const PortLinks& links) {
  if (links.by_id) return links.by_id->filename().string();
  if (links.by_path) return links.by_path->filename().string();
  return std::nullopt;
}

}  // namespace parvolo
