// The executable's path and the resource folder beside it, on Linux and macOS.
#include "core/platform/paths.hpp"

#include <system_error>

namespace parvolo {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> executable_path() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

fs::path resource_dir_for(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
#ifdef __APPLE__
  return (dir / ".." / "Resources").lexically_normal();
#else
  return (dir / ".." / "share" / "parvolo").lexically_normal();
#endif
}

}  // namespace parvolo
