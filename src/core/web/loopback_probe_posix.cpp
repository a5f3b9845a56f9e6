// The loopback probe on POSIX systems: a nonblocking connect and poll().
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "core/web/loopback_probe.hpp"

namespace parvolo {

// Starts a nonblocking connect, waits for it with poll() until one fixed deadline, and closes the
// socket whatever the outcome.
bool loopback_connects(unsigned short port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ready = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (!ready && errno == EINPROGRESS) {
    // Fixed once, so a wait restarted after a signal gets only the time that is left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A negative timeout would make poll() wait forever; zero only looks.
      const int n = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (n < 0 && errno == EINTR) continue;
      if (n == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connection also wakes poll(), so only a pending error of 0 means the connect
        // succeeded.
        ready = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
      break;
    }
  }
  ::close(fd);
  return ready;
}

}  // namespace parvolo
