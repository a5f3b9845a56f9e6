// The browser for the main window and its command line.
#include "desktop_windows/browser_choice.hpp"

namespace parvolo {

namespace {

// Registry values are often written "C:\...\msedge.exe", quotes included.
std::wstring unquoted(std::wstring_view path) {
  while (!path.empty() && (path.front() == L' ' || path.front() == L'\t')) path.remove_prefix(1);
  while (!path.empty() && (path.back() == L' ' || path.back() == L'\t')) path.remove_suffix(1);
  // Two characters are the least a quoted value can have; without that test a lone quote would
  // match as both its ends.
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
  return std::wstring(path);
}

}  // namespace

// Nothing is checked for existence here and repeats are kept, since choose_browser stops at the
// first real file. Empty registry values and unset folders are skipped, so no bare relative path
// gets in.
std::vector<std::wstring> browser_candidates(const BrowserPlaces& places) {
  std::vector<std::wstring> out;
  const auto add = [&](const std::vector<std::wstring>& app_paths, std::wstring_view under_program_files) {
    for (const auto& value : app_paths) {
      if (auto path = unquoted(value); !path.empty()) out.push_back(std::move(path));
    }
    for (const auto& folder : places.program_files) {
      if (folder.empty()) continue;
      std::wstring path = folder;
      if (path.back() != L'\\') path += L'\\';
      out.push_back(path.append(under_program_files));
    }
  };
  add(places.edge_app_paths, L"Microsoft\\Edge\\Application\\msedge.exe");
  add(places.chrome_app_paths, L"Google\\Chrome\\Application\\chrome.exe");
  return out;
}

std::optional<BrowserCommand> choose_browser(std::span<const std::wstring> candidates,
                                             const std::function<bool(const std::wstring&)>& is_file,
                                             const AppWindow& window) {
  for (const auto& program : candidates) {
    if (!is_file(program)) continue;
    // The program's own name is read up to the closing quote, without escapes.
    std::wstring line = L"\"" + program + L"\"";
    // Each argument is quoted whole, option name included, so a space in the profile path cannot
    // split it. The default size gives --window-size=475,800.
    for (const std::wstring& argument :
         {L"--app=" + window.address,
          L"--window-size=" + std::to_wstring(window.width) + L"," + std::to_wstring(window.height),
          L"--user-data-dir=" + window.profile, std::wstring(L"--no-first-run")}) {
      line += L' ';
      line += quote_argument(argument);
    }
    return BrowserCommand{program, std::move(line)};
  }
  return std::nullopt;
}

// Quotes only when needed. The four characters a\"b become "a\\\"b": the backslash before the
// quote is doubled and one more escapes the quote itself.
std::wstring quote_argument(std::wstring_view argument) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace parvolo
