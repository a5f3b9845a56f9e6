// The system opener on Linux and macOS: xdg-open or open, through posix_spawn.
#include "core/platform/opener.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

extern char** environ;

namespace parvolo {
namespace {

// Frees the spawn file actions whatever path leaves the function.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

std::string_view system_opener() {
#ifdef __APPLE__
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

// Runs `program` with `target` as its single argument (never through a
// shell), standard input and output on /dev/null, and waits for it. Fails
// when it cannot start or exits other than 0; the text says which.
std::expected<void, std::string> run_opener(std::string_view program, std::string_view target) {
  // The opener reads a leading dash as an option and has no "--" to stop it.
  if (target.starts_with('-')) return std::unexpected(fmt::format("refused argument beginning with '-': {}", target));
  if (target.find('\0') != std::string_view::npos) return std::unexpected("refused argument containing NUL");

  const std::string name(program);
  std::string argument(target);
  SpawnActions sa;
  posix_spawn_file_actions_addopen(&sa.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&sa.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // A browser the opener starts would otherwise inherit our listening sockets
  // and keep the ports taken after we exit.
  posix_spawn_file_actions_addclosefrom_np(&sa.actions, STDERR_FILENO + 1);
#endif

  char* argv[] = {const_cast<char*>(name.c_str()), argument.data(), nullptr};
  pid_t pid = 0;
  const int spawn_error = posix_spawnp(&pid, name.c_str(), &sa.actions, nullptr, argv, environ);
  if (spawn_error != 0)
    return std::unexpected(
        fmt::format("cannot start {}: {}", name, std::error_code(spawn_error, std::system_category()).message()));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected(
          fmt::format("waiting for {}: {}", name, std::error_code(errno, std::system_category()).message()));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return std::unexpected(fmt::format("{} exited with status {}", name, WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return std::unexpected(fmt::format("{} killed by signal {}", name, WTERMSIG(status)));
  return std::unexpected(fmt::format("{} ended abnormally", name));
}

}  // namespace

std::expected<void, std::string> open_with_system(std::string_view target) {
  return run_opener(system_opener(), target);
}

}  // namespace parvolo
