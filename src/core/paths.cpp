// Executable and log directory paths.
#include "core/paths.hpp"

#include <system_error>

namespace parvolo {

// Finds the running executable through the Linux /proc link and places the state and log folders
// next to it.
std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

namespace {

std::filesystem::path beside_executable(const char* name) {
  auto exe = executable_path();
  std::filesystem::path base = exe ? *exe : std::filesystem::temp_directory_path();
  // The last component is dropped from either base: /opt/app/prog gives /opt/app/logs, and a temp
  // directory of /var/tmp gives /var/logs.
  return base.parent_path() / name;
}

}  // namespace

std::filesystem::path state_dir_beside_executable() { return beside_executable("state"); }

std::filesystem::path log_dir_beside_executable() {
  auto dir = beside_executable("logs");
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace parvolo
