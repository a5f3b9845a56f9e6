// Executable and log directory paths.
#include "core/platform/paths.hpp"

#include <system_error>

namespace parvolo {

// Resolves the running binary through the /proc/self/exe link, giving a failed read back as the
// system's error text, and derives the log folder from that path.
std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

std::filesystem::path log_dir_beside_executable() {
  auto exe = executable_path();
  std::filesystem::path base = exe ? *exe : std::filesystem::temp_directory_path();
  auto dir = base.parent_path() / "logs";
  std::error_code ec;
  // A folder that already exists is no error.
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace parvolo
