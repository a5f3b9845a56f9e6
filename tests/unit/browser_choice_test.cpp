// The Windows desktop program's browser choice and command line, checked on
// any platform: which install wins, and how the arguments are quoted.
#include "desktop_windows/browser_choice.hpp"

#include <set>

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Finds which browser to start and checks the command line it is started with, without touching a
// disk or registry. browser_candidates turns the known places into an ordered list of program
// paths, and choose_browser picks from that list with a predicate that says whether a file exists.
// Here the predicate looks in a set or says yes to everything, so the outcome depends only on the
// order of the list. The last test checks quote_argument alone, whose rules explain the quotes
// expected in the full command line.
const std::wstring edge_x86 = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring edge_64 = L"C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
const std::wstring chrome_64 = L"C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring chrome_user = L"C:\\Users\\jo\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
const std::wstring edge_registered = L"D:\\Edge\\msedge.exe";

// The profile path has a space and the address has none, so one command line shows both a quoted
// and a bare argument.
const AppWindow window{.address = L"http://127.0.0.1:21080/",
                       .profile = L"C:\\Users\\Jean Dupont\\AppData\\Local\\com.parvolo.app\\browser"};

TEST(BrowserChoiceTest, EdgeBeforeChromeRegistryBeforeFoldersMissingFilesSkipped) {
  const BrowserPlaces usual{.program_files = {L"C:\\Program Files (x86)", L"C:\\Program Files"}};
  struct Case {
    const char* what;
    BrowserPlaces places;
    std::set<std::wstring> files;
    std::optional<std::wstring> chosen;
  };
  // The file set is compared by exact text. The padded registry entry must therefore lose its
  // spaces and quotes before the lookup, and "C:\Program Files\" must be joined without a second
  // backslash to give edge_64.
  const Case cases[] = {
      {"Edge where Windows puts it", usual, {edge_x86, chrome_64}, edge_x86},
      {"the registry's Edge, quoted and padded, before the folders",
       {.edge_app_paths = {L" \"" + edge_registered + L"\" ", L""}, .program_files = usual.program_files},
       {edge_x86, edge_registered},
       edge_registered},
      {"a registered Edge that is gone: the folders next",
       {.edge_app_paths = {edge_registered}, .program_files = usual.program_files},
       {edge_64},
       edge_64},
      {"Chrome only when there is no Edge, the user's registration first",
       {.chrome_app_paths = {L"", L"", chrome_user}, .program_files = usual.program_files},
       {chrome_64, chrome_user},
       chrome_user},
      {"a registered Chrome does not beat an Edge in the folders",
       {.chrome_app_paths = {chrome_user}, .program_files = usual.program_files},
       {chrome_user, edge_64},
       edge_64},
      {"an unset %ProgramFiles(x86)% and a folder written with its backslash",
       {.program_files = {L"", L"C:\\Program Files\\"}},
       {edge_64},
       edge_64},
      {"no browser: the default one, through the shell", usual, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto candidates = browser_candidates(c.places);
    const auto chosen = choose_browser(
        candidates, [&](const std::wstring& path) { return c.files.contains(path); }, window);
    EXPECT_EQ(chosen ? std::optional(chosen->program) : std::nullopt, c.chosen);
  }
}

TEST(BrowserChoiceTest, CommandLineOpensTheAppWindowWithItsSizeAndProfile) {
  const std::vector<std::wstring> candidates{edge_x86};
  const auto chosen = choose_browser(
      candidates, [](const std::wstring&) { return true; }, window);
  ASSERT_TRUE(chosen);
  // The quotes go around the whole argument, option name included, not just around the path after
  // the equals sign.
  EXPECT_EQ(chosen->command_line,
            L"\"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe\" --app=http://127.0.0.1:21080/ "
            L"--window-size=475,800 "
            L"\"--user-data-dir=C:\\Users\\Jean Dupont\\AppData\\Local\\com.parvolo.app\\browser\" --no-first-run");
}

// What CommandLineToArgvW reads back is the argument itself: backslashes are
// escapes only before a quote, and a closing quote follows a doubled run.
TEST(BrowserChoiceTest, QuotesArgumentsAsTheRuntimeReadsThem) {
  // One backslash at the end of "C:\with space\" becomes two, otherwise it would escape the
  // closing quote. In a\"b the backslash is doubled and the quote gets one of its own, which makes
  // three. The empty argument needs its pair of quotes or it would vanish from the line.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"--no-first-run", L"--no-first-run"},
      {L"C:\\plain\\path", L"C:\\plain\\path"},
      {L"", L"\"\""},
      {L"C:\\Users\\Jean Dupont\\x", L"\"C:\\Users\\Jean Dupont\\x\""},
      {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
      {L"C:\\with space\\\\", L"\"C:\\with space\\\\\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"tab\there", L"\"tab\there\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_argument(argument), quoted) << ::testing::PrintToString(argument);
  }
}

}  // namespace
}  // namespace parvolo
