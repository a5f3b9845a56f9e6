// The page-folder search over fake trees, the per-application log folder and
// the choice of the log folder.
#include "core/app_paths.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

class FolderSearchTest : public ::testing::Test {
 protected:
  // Creates the file and its folders.
  fs::path touch(const fs::path& relative) {
    const fs::path p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }
  fs::path mkdir(const fs::path& relative) {
    fs::create_directories(dir_.path() / relative);
    return dir_.path() / relative;
  }
  fs::path at(const fs::path& relative) const { return dir_.path() / relative; }
  bool logged(const std::string& message) const {
    const auto m = log_.messages("parvolo::serve");
    return std::find(m.begin(), m.end(), message) != m.end();
  }
  long count_starting(const std::string& prefix) const {
    const auto m = log_.messages("parvolo::serve");
    return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  }

  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(FolderSearchTest, BundleDistHoldingOnlyTimekeepingIsChosen) {
  const fs::path exe = at("Parvolo.app/Contents/MacOS/parvolo");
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
  touch("Outer.app/Contents/Resources/Inner.app/Contents/Resources/_up_/dist/index.html");
  touch("Outer.app/Contents/Resources/_up_/dist/index.html");
  touch("Outer.app/Contents/Resources/_up_/dist/assets/b.css");
  touch("Outer.app/Contents/Resources/_up_/dist/assets/a.js");
  const auto found = resolve_base_dir(FolderSearch{.executable = exe});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("Outer.app/Contents/Resources/_up_/dist"));
  EXPECT_TRUE(logged("🍎 Test chemin corrigé: " + at("Outer.app/Contents/Resources/_up_/dist").string()));
  EXPECT_TRUE(logged("📁 Assets dans Resources/_up_/dist: true"));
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
  EXPECT_TRUE(logged("🎯 Resources/_up_ macOS sélectionné (sans dist)"));
}

TEST_F(FolderSearchTest, EmptyBundleGoesOnToTheCandidates) {
  const fs::path exe = at("P.app/Contents/MacOS/p");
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
    std::optional<std::string> winner;
  };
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
    test::TempDir tree;
    for (const auto& p : c.pages) {
      fs::create_directories((tree.path() / p).parent_path());
      std::ofstream(tree.path() / p) << "x";
    }
    FolderSearch search{.executable = tree.path() / "bin/parvolo",
                        .resource_dir = tree.path() / "share/parvolo"};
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
  mkdir("share/parvolo");
  touch("bin/dist/index.html");
  const auto found = resolve_base_dir(
      FolderSearch{.executable = at("bin/parvolo"), .resource_dir = at("share/parvolo")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(logged("… ignore " + at("share/parvolo").string() + " (exists:true index:false timekeeping:false)"));
  EXPECT_TRUE(logged("… ignore " + at("bin/resources").string() + " (exists:false index:false timekeeping:false)"));
  EXPECT_TRUE(logged("📦 static dir: " + at("bin/dist").string() + " (index:true, timekeeping:false)"));
  EXPECT_EQ(count_starting("… ignore "), 8);  // three resource, three resources, _up_/dist, _up_
}

TEST_F(FolderSearchTest, RepeatedCandidatesAreTriedOnce) {
  // The resource folder spelled as the exe folder's "resources", with "." and a trailing separator.
  const auto found = resolve_base_dir(
      FolderSearch{.executable = at("bin/parvolo"), .resource_dir = at("bin/./resources/")});
  ASSERT_FALSE(found);
  EXPECT_EQ(count_starting("… ignore " + at("bin").string() + "/./resources/ ("), 1);
  EXPECT_EQ(count_starting("… ignore " + at("bin/resources").string() + " ("), 0);
  // resources, its dist and public (once each), _up_/dist, _up_, dist, the folder itself
  EXPECT_EQ(count_starting("… ignore "), 7);
}

TEST_F(FolderSearchTest, WithoutExecutableOnlyOtherCandidates) {
  touch("repo/dist/index.html");
  const auto found = resolve_base_dir(FolderSearch{.working_dir = mkdir("repo/src")});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, at("repo/dist"));
  EXPECT_EQ(count_starting("🍎"), 0);
}

TEST(ResourceDir, BesideTheExecutablesShareFolder) {
  EXPECT_EQ(resource_dir_for("/opt/parvolo/bin/parvolo"), fs::path("/opt/parvolo/share/parvolo"));
}

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppLogDir, StateHomeOrLocalStateJoinedWithTheIdentifier) {
  {
    EnvVar state("XDG_STATE_HOME", "/x/state");
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(app_log_dir(), fs::path("/x/state/com.parvolo.app"));
  }
  {
    EnvVar state("XDG_STATE_HOME", nullptr);
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(app_log_dir(), fs::path("/home/u/.local/state/com.parvolo.app"));
  }
  {
    EnvVar state("XDG_STATE_HOME", "relative/state");  // invalid: ignored
    EnvVar home("HOME", "/home/u");
    EXPECT_EQ(app_log_dir(), fs::path("/home/u/.local/state/com.parvolo.app"));
  }
  {
    EnvVar state("XDG_STATE_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    EXPECT_FALSE(app_log_dir());
  }
}

// Where the logs go for an executable in a build tree, an installed layout, or
// a folder nobody can write.
TEST(ChooseLogDir, BesideTheProgramUnlessInstalled) {
  test::TempDir dir;
  const fs::path state = dir.path() / "state";
  EnvVar state_home("XDG_STATE_HOME", state.c_str());
  const fs::path per_user = state / "com.parvolo.app" / "logs";
  fs::create_directories(dir.path() / "installed/usr/share/parvolo");
  fs::create_directories(dir.path() / "installed/usr/bin");

  struct Case {
    const char* what;
    fs::path executable;
    fs::path expected;
    bool per_user;
  };
  const Case cases[] = {
      {"build tree", dir.path() / "build/debug/parvolo-bridge", dir.path() / "build/debug/logs", false},
      // Even root, who could write /usr/bin, keeps an installed tree clean.
      {"installed layout", dir.path() / "installed/usr/bin/parvolo", per_user, true},
      {"folder that cannot be created", "/proc/parvolo-no-such/bin/parvolo", per_user, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chosen = choose_log_dir(c.executable);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_EQ(chosen->dir, c.expected);
    EXPECT_EQ(chosen->per_user, c.per_user);
    EXPECT_TRUE(fs::is_directory(c.expected));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "installed/usr/bin/logs"));
}

TEST(ChooseLogDir, ErrorsWhenNeitherFolderCanBeHad) {
  {
    EnvVar state("XDG_STATE_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    const auto chosen = choose_log_dir("/proc/parvolo-no-such/bin/parvolo");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "/proc/parvolo-no-such/bin/logs is not writable and no home directory (HOME is not set)");
  }
  {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    EnvVar state("XDG_STATE_HOME", (dir.path() / "file").c_str());
    const auto chosen = choose_log_dir("/proc/parvolo-no-such/bin/parvolo");
    ASSERT_FALSE(chosen);
    EXPECT_TRUE(
        chosen.error().starts_with("cannot create log folder " + (dir.path() / "file/com.parvolo.app/logs").string()))
        << chosen.error();
  }
}

}  // namespace
}  // namespace parvolo
