// The per-application folder and write access on Linux and macOS.
#include "core/platform/folders.hpp"

#include <cstdlib>

#include <unistd.h>

#include "core/platform/paths.hpp"

namespace parvolo {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> app_log_dir() {
  const char* home = std::getenv("HOME");
#ifdef __APPLE__
  if (!home || !*home) return std::unexpected("no home directory (HOME is not set)");
  return fs::path(home) / "Library" / "Logs" / app_identifier;
#else
  // Relative values are invalid and to be ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && fs::path(state).is_absolute()) {
    return fs::path(state) / app_identifier;
  }
  if (!home || !*home) return std::unexpected("no home directory (HOME is not set)");
  return fs::path(home) / ".local" / "state" / app_identifier;
#endif
}

bool may_write_in(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace parvolo
