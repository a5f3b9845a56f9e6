// The path of the running executable.
#include "core/paths.hpp"

#include <system_error>

namespace parvolo {

std::expected<std::filesystem::path, std::string> executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

}  // namespace parvolo
