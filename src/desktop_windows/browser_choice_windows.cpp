// Where Windows keeps the browsers, and starting the chosen one.
#include <filesystem>
#include <system_error>

#include <windows.h>

#include <fmt/format.h>

#include "core/platform/opener.hpp"
#include "desktop_windows/browser_choice.hpp"

namespace parvolo {

namespace {

// The path class does the conversion from UTF-16; the char8_t bytes are then copied into a plain
// string.
std::string utf8(const std::wstring& text) {
  const auto bytes = std::filesystem::path(text).u8string();
  return {bytes.begin(), bytes.end()};
}

// The default value of App Paths\<exe>; empty when absent.
std::wstring app_path(HKEY root, REGSAM view, const wchar_t* exe) {
  const std::wstring subkey = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
  std::wstring value;
  // Sizes here are in bytes, not characters. The first call only asks for the room needed, the
  // second fills the buffer and writes back the bytes it used.
  DWORD size = 0;
  // REG_EXPAND_SZ comes back expanded.
  if (::RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) == ERROR_SUCCESS && size > 0) {
    value.resize(size / sizeof(wchar_t));
    if (::RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) == ERROR_SUCCESS) {
      // Cut to what was really written; the count includes the terminating null, which the loop
      // below strips.
      value.resize(size / sizeof(wchar_t));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
    } else {
      value.clear();
    }
  }
  ::RegCloseKey(key);
  return value;
}

// Always three entries, empty where the key is absent; browser_candidates skips those.
std::vector<std::wstring> app_paths(const wchar_t* exe) {
  // A 32-bit installer writes the machine's entry in the other view.
  return {app_path(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, exe), app_path(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, exe),
          app_path(HKEY_CURRENT_USER, 0, exe)};
}

std::wstring environment(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    // On success the count leaves out the terminating null; when the buffer is too small it is the
    // size needed, null included. So a 300-character value first returns 301 against 260, and then
    // 300 against 301.
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // Loops instead of retrying once, because the variable may have grown between the two calls.
    value.resize(n);
  }
}

// A missing path and a folder both give false, so choose_browser moves on to the next candidate.
bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Only the first candidate that exists is started. If that fails, the default browser is next, not
// the other candidates, and the reason is kept in `failure` to lead the returned text.
std::expected<std::string, std::string> open_app_window(const AppWindow& window) {
  const BrowserPlaces places{.edge_app_paths = app_paths(L"msedge.exe"),
                             .chrome_app_paths = app_paths(L"chrome.exe"),
                             .program_files = {environment(L"ProgramFiles(x86)"), environment(L"ProgramFiles")}};
  std::string failure;
  if (auto chosen = choose_browser(browser_candidates(places), is_file, window)) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = chosen->command_line;  // CreateProcessW may write to it
    if (::CreateProcessW(chosen->program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process)) {
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
      // Success means the process was created, not that its window has appeared.
      return utf8(chosen->program);
    }
    failure = fmt::format("cannot start {}: {}; ", utf8(chosen->program),
                          std::system_category().message(static_cast<int>(::GetLastError())));
  }
  // `failure` is empty when no candidate was found, so the error is then the opener's alone.
  if (auto opened = open_with_system(utf8(window.address)); !opened) {
    return std::unexpected(failure + opened.error());
  }
  return failure + "the default browser";
}

}  // namespace parvolo
