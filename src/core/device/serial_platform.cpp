// POSIX implementation of the native serial operations.
#include "core/device/serial_platform.hpp"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace parvolo {
namespace {

// Sets DTR, duplicates, writes and drains on a plain file descriptor, reporting failures as system
// error codes. The error is read from errno, so this must be called straight after the failing
// call, before another can overwrite it.
boost::system::error_code last_error() { return boost::system::error_code(errno, boost::system::system_category()); }

}  // namespace

boost::system::error_code set_dtr_line(int fd, bool on) {
  int bits = TIOCM_DTR;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) return last_error();
  return {};
}

std::expected<int, boost::system::error_code> duplicate_handle(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_error());
  return copy;
}

boost::system::error_code write_all_fd(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  std::size_t done = 0;
  // Each pass writes what is left: if 60 of 100 bytes go, the next write starts at byte 60 with
  // 40. A full buffer leads to a poll for the time remaining, then another try. Since the write
  // precedes the deadline check, even a zero timeout gets one attempt.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return last_error();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return boost::system::error_code(ETIMEDOUT, boost::system::system_category());
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return last_error();
  }
  return {};
}

boost::system::error_code drain_output(int fd) {
  if (::tcdrain(fd) != 0) return last_error();
  return {};
}

}  // namespace parvolo
