// FD_CLOEXEC on one descriptor or all of them.
#include "core/platform/close_on_exec.hpp"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace parvolo {

// Marks descriptors so that a program started by exec does not get them: either one, or each
// number above 2 that /proc/self/fd lists.
void set_close_on_exec(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

void close_on_exec_all() {
  // Gathered first and marked later: the listing's own descriptor may be among them, but it is
  // closed by then and F_GETFD just fails on it.
  std::vector<int> fds;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    fds.push_back(std::atoi(it->path().filename().c_str()));
  }
  for (int fd : fds) {
    // 0, 1 and 2 stay open for the programs started, as their standard streams.
    if (fd > 2) set_close_on_exec(fd);
  }
}

}  // namespace parvolo
