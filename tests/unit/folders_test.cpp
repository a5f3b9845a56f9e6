// Where the program lives and where it writes its logs: the resource folder,
// the per-application log folder and the choice between it and "logs" beside
// the program.
#include "core/platform/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "core/platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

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

// Where the logs and the saved state go for an executable in a build tree, an
// installed layout, or a folder nobody can write.
TEST(ChooseFolder, BesideTheProgramUnlessInstalled) {
  test::TempDir dir;
  const fs::path state_home = dir.path() / "state-home";
  EnvVar state_home_var("XDG_STATE_HOME", state_home.c_str());
  fs::create_directories(dir.path() / "installed/usr/share/parvolo");
  fs::create_directories(dir.path() / "installed/usr/bin");

  struct Case {
    const char* what;
    fs::path executable;
    fs::path expected_parent;
    bool per_user;
  };
  const fs::path per_user = state_home / "com.parvolo.app";
  const Case cases[] = {
      {"build tree", dir.path() / "build/debug/parvolo-bridge", dir.path() / "build/debug", false},
      // Even root, who could write /usr/bin, keeps an installed tree clean.
      {"installed layout", dir.path() / "installed/usr/bin/parvolo", per_user, true},
      {"folder that cannot be created", "/proc/parvolo-no-such/bin/parvolo", per_user, true},
  };
  for (const char* name : {"logs", "state"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      const auto chosen = choose_folder(c.executable, name);
      ASSERT_TRUE(chosen) << chosen.error();
      EXPECT_EQ(chosen->dir, c.expected_parent / name);
      EXPECT_EQ(chosen->per_user, c.per_user);
      EXPECT_TRUE(fs::is_directory(c.expected_parent / name));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "installed/usr/bin" / name));
  }
}

TEST(ChooseFolder, ErrorsWhenNeitherFolderCanBeHad) {
  {
    EnvVar state("XDG_STATE_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    const auto chosen = choose_folder("/proc/parvolo-no-such/bin/parvolo", "logs");
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), "/proc/parvolo-no-such/bin/logs is not writable and no home directory (HOME is not set)");
  }
  {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    EnvVar state("XDG_STATE_HOME", (dir.path() / "file").c_str());
    const auto chosen = choose_folder("/proc/parvolo-no-such/bin/parvolo", "logs");
    ASSERT_FALSE(chosen);
    EXPECT_TRUE(
        chosen.error().starts_with("cannot create folder " + (dir.path() / "file/com.parvolo.app/logs").string()))
        << chosen.error();
  }
}

}  // namespace
}  // namespace parvolo
