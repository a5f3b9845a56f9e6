// The system opener with a fake xdg-open first on PATH (a real process), and
// the open_in_browser / open_logs_dir commands around it.
#include "core/platform/opener.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include "core/bus/hub.hpp"
#include "core/commands/commands.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for a scope and puts the former state back in the
// destructor. Guards on the same name may nest: they unwind in reverse order, so the inner one
// restores the outer one's value.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    // nullopt removes the variable, which is not the same as setting it to an empty string.
    if (value) {
      ::setenv(name, value->c_str(), 1);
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
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// Records how it was started: argument count, each argument, where its
// standard input and output lead, whether descriptor 9 reached it.
constexpr const char* fake_opener = R"sh(#!/bin/sh
stdin=$(readlink /proc/$$/fd/0)
stdout=$(readlink /proc/$$/fd/1)
{
  echo "argc=$#"
  for a in "$@"; do echo "arg=$a"; done
  echo "stdin=$stdin"
  echo "stdout=$stdout"
  if [ -e /proc/$$/fd/9 ]; then echo "fd9=open"; else echo "fd9=closed"; fi
} > "$OPENER_RECORD"
if [ -n "$OPENER_NEEDS_PATH" ] && [ ! -e "$1" ]; then exit 4; fi
exit "${OPENER_EXIT:-0}"
)sh";

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    const fs::path script = bin_ / "xdg-open";
    // The temporary stream closes at the end of this statement. A script still open for writing
    // could not be executed.
    std::ofstream(script) << fake_opener;
    fs::permissions(script, fs::perms::owner_all);
    const char* old_path = std::getenv("PATH");
    // The fake's directory goes first so that it wins over an installed xdg-open; the old entries
    // stay because the script itself needs readlink.
    path_.emplace("PATH", bin_.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));
    record_env_.emplace("OPENER_RECORD", record_.string());
  }

  // Gives an empty string when the script never ran and left no record.
  std::string record() const {
    std::ifstream in(record_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Declared first: the two paths below are built from it, and it is destroyed last, after both
  // variables are restored.
  test::TempDir dir_;
  fs::path bin_ = dir_.path() / "bin";
  fs::path record_ = dir_.path() / "record.txt";
  std::optional<EnvVar> path_;
  std::optional<EnvVar> record_env_;
};

TEST_F(Opener, PassesOneArgumentWithoutAShellAndDiscardsStdio) {
  // Keep a descriptor open without close-on-exec: the opener must not get it.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // A fixed number lets the script test for /proc/$$/fd/9; dup2 leaves close-on-exec off on the
  // new descriptor.
  ASSERT_EQ(::dup2(fd, 9), 9);
  ::close(fd);

  const std::string marker = (dir_.path() / "pwned").string();
  // Three ways to make a shell run touch: a semicolon, $() and backticks. The spaces would also
  // split an unquoted argument, so argc=1 rules that out.
  const std::string url =
      "http://127.0.0.1:8080/a b;touch " + marker + " $(touch " + marker + ")`touch " + marker + "`";
  const auto opened = open_with_system(url);
  ::close(9);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(record(), "argc=1\narg=" + url + "\nstdin=/dev/null\nstdout=/dev/null\nfd9=closed\n");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Opener, FailuresDescribeWhatHappened) {
  {
    EnvVar exit_code("OPENER_EXIT", "1");
    const auto r = open_with_system("http://127.0.0.1:1/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "xdg-open exited with status 1");
  }
  {
    // This directory is never created, so the lookup finds no xdg-open at all; the fixture's PATH
    // returns at the end of the block.
    EnvVar path("PATH", (dir_.path() / "empty").string());
    const auto r = open_with_system("http://127.0.0.1:1/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot start xdg-open: No such file or directory");
  }
  {
    // Read as an option by the opener, which has no "--" to stop that.
    fs::remove(record_);
    // With the earlier record removed, its absence afterwards shows that the script was not
    // started, not merely that it failed.
    const auto r = open_with_system("--version");
    ASSERT_FALSE(r);
    EXPECT_FALSE(fs::exists(record_));
  }
}

class OpenerCommands : public Opener {
 protected:
  CommandResult call(std::string_view name, const nlohmann::json& args) {
    std::optional<CommandResult> answer;
    // The callback writes to a local by reference, so the answer must arrive before dispatch
    // returns. Nothing runs io_ here, so work posted to it would never answer.
    dispatch(managed_, name, args, [&](CommandResult r) { answer = std::move(r); });
    EXPECT_TRUE(answer) << "main-thread commands answer at once";
    // EXPECT_TRUE does not end the function, so an empty answer becomes an error instead of being
    // dereferenced.
    return answer ? *answer : CommandResult(std::unexpected("no answer"));
  }
  bool logged(spdlog::level::level_enum level, const std::string& message) const {
    const auto records = log_.records();
    return std::any_of(records.begin(), records.end(), [&](const test::LogRecord& r) {
      return r.target == "parvolo" && r.level == level && r.message == message;
    });
  }

  // Declared before managed_, which holds its executor, and therefore destroyed after it.
  boost::asio::io_context io_;
  Managed managed_ =
      make_managed(std::make_shared<WsHub>(), make_shared_state(), std::make_shared<Application>(), io_.get_executor());
  test::LogCapture log_;
};

TEST_F(OpenerCommands, OpenInBrowser) {
  const std::string url = "http://127.0.0.1:8080/#/scoreboard";
  const auto ok = call("open_in_browser", {{"url", url}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(result_text(*ok), "null");
  EXPECT_TRUE(logged(spdlog::level::info, "🔗 Tentative ouverture URL: " + url));
  EXPECT_TRUE(logged(spdlog::level::info, "✅ URL ouverte avec succès: " + url));

  EnvVar exit_code("OPENER_EXIT", "3");
  const auto failed = call("open_in_browser", {{"url", "nope://x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to open URL: xdg-open exited with status 3");
  EXPECT_TRUE(logged(spdlog::level::err, "❌ Échec ouverture URL nope://x: xdg-open exited with status 3"));

  // The script would still exit with 3 here, so the argument error shows that the call was refused
  // before the opener ran.
  const auto mistyped = call("open_in_browser", {{"url", 42}});
  ASSERT_FALSE(mistyped);
  EXPECT_TRUE(mistyped.error().starts_with("invalid args `url` for command `open_in_browser`")) << mistyped.error();
}

TEST_F(OpenerCommands, OpenLogsDir) {
  const fs::path state = dir_.path() / "state";
  EnvVar state_home("XDG_STATE_HOME", state.string());
  // Makes the script exit with 4 when its argument does not exist, which is how a missing folder
  // becomes visible.
  EnvVar needs_path("OPENER_NEEDS_PATH", "1");
  const fs::path folder = state / "com.parvolo.app";

  // The folder is not created first: the opener fails on it.
  const auto missing = call("open_logs_dir", nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "open_logs_dir failed: xdg-open exited with status 4");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(logged(spdlog::level::info, "open_logs_dir → " + folder.string()));

  fs::create_directories(folder);
  const auto ok = call("open_logs_dir", nlohmann::json::object());
  ASSERT_TRUE(ok) << ok.error();
  // The script overwrites its record on each start, so this is the second call's. The trailing
  // newline makes the match cover the whole path.
  EXPECT_NE(record().find("arg=" + folder.string() + "\n"), std::string::npos) << record();

  // With both variables gone there is no base to derive the folder from. This guard later restores
  // the test's own value, and state_home then restores the original.
  EnvVar no_state("XDG_STATE_HOME", std::nullopt);
  EnvVar no_home("HOME", std::nullopt);
  const auto unresolved = call("open_logs_dir", nlohmann::json::object());
  ASSERT_FALSE(unresolved);
  EXPECT_TRUE(unresolved.error().starts_with("app_log_dir error: ")) << unresolved.error();
}

}  // namespace
}  // namespace parvolo
