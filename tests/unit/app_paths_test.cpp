// The page-folder search over fake trees.
#include "core/web/app_paths.hpp"

#include <algorithm>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// Each test lays out pages under dir_, runs resolve_base_dir on paths inside it, then compares the
// chosen folder and the lines logged on the way. The executable is never created: its path alone
// steers the search.
class FolderSearchTest : public ::testing::Test {
 protected:
  // Creates the file and its folders.
  fs::path touch(const fs::path& relative) {
    const fs::path p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  // Makes a folder without pages, for cases where existing is not enough to be chosen.
  fs::path mkdir(const fs::path& relative) {
    fs::create_directories(dir_.path() / relative);
    return dir_.path() / relative;
  }
  // Only builds the path and creates nothing.
  fs::path at(const fs::path& relative) const { return dir_.path() / relative; }
  // Compares whole messages, so the wording, emoji and paths in the log are part of what these
  // tests fix.
  bool logged(const std::string& message) const {
    const auto m = log_.messages("parvolo::serve");
    return std::find(m.begin(), m.end(), message) != m.end();
  }
  // Counts by prefix, to show how many candidates were tried or that a kind of message is absent.
  long count_starting(const std::string& prefix) const {
    const auto m = log_.messages("parvolo::serve");
    return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  }

  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(FolderSearchTest, BundleDistHoldingOnlyTimekeepingIsChosen) {
  const fs::path exe = at("Parvolo.app/Contents/MacOS/parvolo");
  // Either of the two pages makes a folder eligible; here index.html is missing from dist and it
  // still wins.
  touch("Parvolo.app/Contents/Resources/_up_/dist/timekeeping.html");
  touch("Parvolo.app/Contents/Resources/_up_/index.html");  // the fallback must not win over dist
  const auto found = resolve_base_dir(FolderSearch{.executable = exe});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("Parvolo.app/Contents/Resources/_up_/dist"));
  EXPECT_TRUE(logged("🍎 Chemin exe macOS: " + exe.string()));
  EXPECT_TRUE(logged("📄 macOS Resources/_up_/dist - index: false, timekeeping: true"));
  EXPECT_TRUE(logged("🎯 Resources/_up_/dist macOS sélectionné"));
  EXPECT_TRUE(logged("📁 Assets dans Resources/_up_/dist: false"));
}

TEST_F(FolderSearchTest, BundlePathIsCutAfterTheFirstDotApp) {
  const fs::path exe = at("Outer.app/Contents/Resources/Inner.app/Contents/MacOS/inner");
  // A page in the inner bundle too: cutting the path after the last ".app" would find this one and
  // return the wrong folder.
  touch("Outer.app/Contents/Resources/Inner.app/Contents/Resources/_up_/dist/index.html");
  touch("Outer.app/Contents/Resources/_up_/dist/index.html");
  touch("Outer.app/Contents/Resources/_up_/dist/assets/b.css");
  touch("Outer.app/Contents/Resources/_up_/dist/assets/a.js");
  const auto found = resolve_base_dir(FolderSearch{.executable = exe});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("Outer.app/Contents/Resources/_up_/dist"));
  EXPECT_TRUE(logged("🍎 Test chemin corrigé: " + at("Outer.app/Contents/Resources/_up_/dist").string()));
  EXPECT_TRUE(logged("📁 Assets dans Resources/_up_/dist: true"));
  // The files were created as b.css, then a.js; the log lists them sorted, so the message does not
  // depend on directory order.
  EXPECT_TRUE(logged(R"(📁 Assets files: ["a.js", "b.css"])"));
}

TEST_F(FolderSearchTest, BundleFallsBackToUpWithoutDist) {
  const fs::path exe = at("P.app/Contents/MacOS/p");
  mkdir("P.app/Contents/Resources/_up_/dist");  // present but holding neither page
  touch("P.app/Contents/Resources/_up_/index.html");
  const auto found = resolve_base_dir(FolderSearch{.executable = exe});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("P.app/Contents/Resources/_up_"));
  EXPECT_TRUE(logged("📄 macOS Resources/_up_/dist - index: false, timekeeping: false"));
  EXPECT_TRUE(logged("🍎 Test fallback _up_: " + at("P.app/Contents/Resources/_up_").string()));
  // Being passed over for lack of a page, dist leaves the choice to its parent, and the log says
  // so.
  EXPECT_TRUE(logged("🎯 Resources/_up_ macOS sélectionné (sans dist)"));
}

TEST_F(FolderSearchTest, EmptyBundleGoesOnToTheCandidates) {
  const fs::path exe = at("P.app/Contents/MacOS/p");
  // The bundle has no Resources folder at all, so the search goes on to the folders beside the
  // executable, here Contents/MacOS/dist.
  touch("P.app/Contents/MacOS/dist/index.html");
  const auto found = resolve_base_dir(FolderSearch{.executable = exe});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("P.app/Contents/MacOS/dist"));
}

TEST_F(FolderSearchTest, CandidatesInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // files created under the temp dir
    std::string cwd;                 // relative; empty: none
    // No value means the search must fail.
    std::optional<std::string> winner;
  };
  // Listed from highest to lowest rank. The cases above "build copy of dist" also hold a page in
  // bin/dist, so winning there proves the order and not just that the folder is looked at. The
  // checkout cases start from a working folder named src, with or without a trailing separator,
  // and look beside it: repo/src leads to repo/dist, while repo/tools leads nowhere.
  const Case cases[] = {
      {"resource folder first", {"share/parvolo/index.html", "bin/dist/index.html"}, "", "share/parvolo"},
      {"resource dist", {"share/parvolo/dist/timekeeping.html", "bin/dist/index.html"}, "", "share/parvolo/dist"},
      {"resource public", {"share/parvolo/public/index.html", "bin/dist/index.html"}, "", "share/parvolo/public"},
      {"exe resources", {"bin/resources/index.html", "bin/dist/index.html"}, "", "bin/resources"},
      {"exe _up_/dist before dist", {"bin/_up_/dist/index.html", "bin/dist/index.html"}, "", "bin/_up_/dist"},
      {"exe _up_", {"bin/_up_/index.html", "bin/dist/index.html"}, "", "bin/_up_"},
      {"build copy of dist", {"bin/dist/index.html"}, "", "bin/dist"},
      {"exe folder itself", {"bin/index.html"}, "", "bin"},
      {"source checkout", {"repo/dist/index.html"}, "repo/src", "repo/dist"},
      {"source checkout public", {"repo/public/timekeeping.html"}, "repo/src/", "repo/public"},
      {"only from src", {"repo/dist/index.html"}, "repo/tools", std::nullopt},
      {"other files do not count", {"bin/dist/app.js", "share/parvolo/assets/x.css"}, "", std::nullopt},
      {"nothing", {}, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so pages of one case cannot win in the next.
    test::TempDir tree;
    for (const auto& p : c.pages) {
      fs::create_directories((tree.path() / p).parent_path());
      std::ofstream(tree.path() / p) << "x";
    }
    // Both paths are given even when the case creates nothing there; a folder that does not exist
    // must simply be passed over.
    FolderSearch search{.executable = tree.path() / "bin/parvolo", .resource_dir = tree.path() / "share/parvolo"};
    // Otherwise working_dir stays unset and the checkout folders play no part.
    if (!c.cwd.empty()) {
      fs::create_directories(tree.path() / c.cwd);
      search.working_dir = tree.path() / c.cwd;
    }
    const auto found = resolve_base_dir(search);
    if (c.winner) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(*found, tree.path() / *c.winner);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), "Aucun dossier statique trouvé (Resources root ni ../dist)");
    }
  }
}

TEST_F(FolderSearchTest, LogsTheWinnerAndEveryCandidatePassedOver) {
  // Exists but holds no page, so its log line reads exists:true, unlike bin/resources, which is
  // never created.
  mkdir("share/parvolo");
  touch("bin/dist/index.html");
  const auto found =
      resolve_base_dir(FolderSearch{.executable = at("bin/parvolo"), .resource_dir = at("share/parvolo")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(logged("… ignore " + at("share/parvolo").string() + " (exists:true index:false timekeeping:false)"));
  EXPECT_TRUE(logged("… ignore " + at("bin/resources").string() + " (exists:false index:false timekeeping:false)"));
  EXPECT_TRUE(logged("📦 static dir: " + at("bin/dist").string() + " (index:true, timekeeping:false)"));
  // bin/dist is the ninth candidate, so eight come before it. A candidate added ahead of it
  // changes this number.
  EXPECT_EQ(count_starting("… ignore "), 8);  // three resource, three resources, _up_/dist, _up_
}

TEST_F(FolderSearchTest, RepeatedCandidatesAreTriedOnce) {
  // The resource folder spelled as the exe folder's "resources", with "." and a trailing separator.
  const auto found =
      resolve_base_dir(FolderSearch{.executable = at("bin/parvolo"), .resource_dir = at("bin/./resources/")});
  ASSERT_FALSE(found);
  // The first spelling is the one tried and logged; the later bin/resources counts as the same
  // folder although the two paths differ as text.
  EXPECT_EQ(count_starting("… ignore " + at("bin").string() + "/./resources/ ("), 1);
  EXPECT_EQ(count_starting("… ignore " + at("bin/resources").string() + " ("), 0);
  // resources, its dist and public (once each), _up_/dist, _up_, dist, the folder itself
  EXPECT_EQ(count_starting("… ignore "), 7);
}

TEST_F(FolderSearchTest, WithoutExecutableOnlyOtherCandidates) {
  touch("repo/dist/index.html");
  // mkdir creates the folder and returns its path; no executable or resource folder is given.
  const auto found = resolve_base_dir(FolderSearch{.working_dir = mkdir("repo/src")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("repo/dist"));
  // Without an executable path the bundle steps are skipped, so none of their messages appear.
  EXPECT_EQ(count_starting("🍎"), 0);
}
}  // namespace
}  // namespace parvolo
