// The executable's path and the resource folder beside it, on Windows.
#include "core/platform/paths.hpp"

#include <string>

#include <windows.h>

namespace parvolo {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> executable_path() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::unexpected(std::system_category().message(static_cast<int>(::GetLastError())));
    if (n < name.size()) {
      name.resize(n);
      return fs::path(name);
    }
    name.resize(name.size() * 2);
  }
}

// The setup puts the pages beside the programs, so every Windows program
// counts as installed and keeps its logs and state per user.
fs::path resource_dir_for(const fs::path& executable) { return executable.parent_path(); }

}  // namespace parvolo
