// The system opener on Windows: the shell's "open" of a web address or a folder.
#include "core/platform/opener.hpp"

#include <filesystem>
#include <system_error>

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "core/platform/wide_text.hpp"

namespace parvolo {
std::expected<void, std::string> open_with_system(std::string_view target) {
  if (target.find('\0') != std::string_view::npos) return std::unexpected("refused argument containing NUL");
  const std::wstring name = wide_text(target);
  if (name.empty()) return std::unexpected(fmt::format("refused argument that is not UTF-8: {}", target));
  // The shell also starts programs and opens documents: only a web address
  // or a folder goes through.
  std::error_code ec;
  const bool web = target.starts_with("http://") || target.starts_with("https://");
  if (!web && !std::filesystem::is_directory(std::filesystem::path(name), ec)) {
    return std::unexpected(fmt::format("refused: neither a web address nor a folder: {}", target));
  }
  // The shell's handlers may use COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = name.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info);
  const DWORD error = ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!opened) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", target, std::system_category().message(static_cast<int>(error))));
  }
  return {};
}

}  // namespace parvolo
