// The per-application folder and write access on Windows.
#include "core/platform/folders.hpp"

#include <io.h>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "core/platform/paths.hpp"

namespace parvolo {

namespace fs = std::filesystem;

// Asks the shell for the user's local application data folder and appends the identifier, without
// creating anything; write access is a separate check.
std::expected<fs::path, std::string> app_log_dir() {
  PWSTR local = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  if (FAILED(hr)) {
    ::CoTaskMemFree(local);
    // HRESULT_CODE keeps the low 16 bits, the Win32 code that the system category has a text for:
    // 0x80070005 becomes 5.
    return std::unexpected(std::system_category().message(HRESULT_CODE(hr)) + " (no local application data folder)");
  }
  // The path copies the text, so the shell's buffer can be freed next.
  fs::path dir = fs::path(local) / app_identifier;
  ::CoTaskMemFree(local);
  return dir;
}

bool may_write_in(const fs::path& folder) { return ::_waccess(folder.c_str(), 2) == 0; }

}  // namespace parvolo
