// Which browser shows the main window's page: Edge or else Chrome in app mode
// (a window of its own, without tabs or address bar), else the default
// browser. The choice is pure; the lookups and the start are Windows's.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvolo {

// The page, the window's size and the browser profile kept for it.
struct AppWindow {
  std::wstring address;
  int width = 475;
  int height = 800;
  std::wstring profile;
};

// Where this computer may have the browsers.
struct BrowserPlaces {
  // The App Paths registry values (machine, then user) of msedge.exe and
  // chrome.exe; a value may come quoted, an absent one is empty.
  std::vector<std::wstring> edge_app_paths;
  std::vector<std::wstring> chrome_app_paths;
  // %ProgramFiles(x86)% and %ProgramFiles%; empty when unset.
  std::vector<std::wstring> program_files;
};

// The places to try, in order: Edge's (registry, then the install folders),
// then Chrome's.
std::vector<std::wstring> browser_candidates(const BrowserPlaces& places);

struct BrowserCommand {
  std::wstring program;
  std::wstring command_line;
};

// The first candidate that is a file, with the command line that opens
// `window` in app mode; nothing when no candidate is.
std::optional<BrowserCommand> choose_browser(std::span<const std::wstring> candidates,
                                             const std::function<bool(const std::wstring& path)>& is_file,
                                             const AppWindow& window);

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quote_argument(std::wstring_view argument);

// Opens `window` with the chosen browser (CreateProcessW), or the address
// with the default browser; says which, for the log. Windows:
// browser_choice_windows.cpp.
std::expected<std::string, std::string> open_app_window(const AppWindow& window);

}  // namespace parvolo
