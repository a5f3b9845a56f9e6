// The native serial operations on POSIX, on file descriptors (line speeds are
// in serial_speed_linux.cpp).
#include "core/device/serial_platform.hpp"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace parvolo {
namespace {

// Opens, probes, identifies and writes to ports through file descriptors, turning errno into error
// codes. open_exclusive and probe_port share the quiet open and the flock test, but the probe
// stops there, before TIOCEXCL and the terminal settings. Helpers that report errno must do so
// before another call changes it.
boost::system::error_code last_error() { return boost::system::error_code(errno, boost::system::system_category()); }

boost::system::error_code busy() { return boost::system::error_code(EBUSY, boost::system::system_category()); }

int open_quietly(const std::string& path) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the port from becoming
    // the controlling terminal, and O_CLOEXEC keeps it from programs started later.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// True when someone else holds the flock. A file system without flock
// leaves the port to TIOCEXCL alone.
bool flock_refused(int fd) {
  int r = 0;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  // Only EWOULDBLOCK means another holder; other failures count as not refused.
  return r != 0 && errno == EWOULDBLOCK;
}

// The raw mode Asio's own open applies.
boost::system::error_code make_raw(int fd) {
  termios ios{};
  if (::tcgetattr(fd, &ios) != 0) return last_error();
  ::cfmakeraw(&ios);
  // CLOCAL ignores the modem status lines, so a missing carrier does not block or hang up the
  // port; CREAD turns the receiver on.
  ios.c_iflag |= IGNPAR;
  ios.c_cflag |= CREAD | CLOCAL;
  if (::tcsetattr(fd, TCSANOW, &ios) != 0) return last_error();
  return {};
}

}  // namespace

std::expected<PortHandle, boost::system::error_code> open_exclusive(const std::string& path) {
  const int fd = open_quietly(path);
  if (fd < 0) return std::unexpected(last_error());
  // The flock is tried before TIOCEXCL and make_raw, so a refused open leaves the holder's port as
  // it was.
  if (flock_refused(fd)) {
    ::close(fd);
    return std::unexpected(busy());
  }
  // Devices without TIOCEXCL (not a tty) fail in make_raw below.
  (void)::ioctl(fd, TIOCEXCL);
  if (auto ec = make_raw(fd)) {
    release_exclusive(fd);
    ::close(fd);
    return std::unexpected(ec);
  }
  // The descriptor stays non-blocking, which is what lets write_all_handle see EAGAIN and keep its
  // deadline.
  return fd;
}

void release_exclusive(PortHandle fd) { (void)::ioctl(fd, TIOCNXCL); }

void close_handle(PortHandle fd) { ::close(fd); }

boost::system::error_code probe_port(const std::string& path) {
  const int fd = open_quietly(path);
  if (fd < 0) return last_error();
  const bool refused = flock_refused(fd);
  // Unlocking explicitly frees the port even if a child forked meanwhile still has a copy of the
  // descriptor, which would otherwise keep the lock alive.
  if (!refused) (void)::flock(fd, LOCK_UN);
  ::close(fd);
  return refused ? busy() : boost::system::error_code{};
}

bool same_device(PortHandle fd, const std::string&, const std::string& path) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  // Two device nodes can name one device with different inodes, so character devices are compared
  // by device number; other files by file system and inode. A path that no longer exists has
  // already answered false.
  if (S_ISCHR(held.st_mode) && S_ISCHR(named.st_mode)) return held.st_rdev == named.st_rdev;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::optional<std::uint64_t> device_number(const std::string& path) {
  struct stat st {};
  // stat follows links, so a by-id link gives the number of the device it leads to.
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

std::optional<std::uint64_t> device_number(PortHandle fd, const std::string&) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

std::string device_number_text(std::uint64_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

boost::system::error_code set_dtr_line(PortHandle fd, bool on) {
  int bits = TIOCM_DTR;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) return last_error();
  return {};
}

std::expected<PortHandle, boost::system::error_code> duplicate_handle(PortHandle fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_error());
  return copy;
}

boost::system::error_code write_all_handle(PortHandle fd, std::span<const std::uint8_t> bytes,
                                           std::chrono::milliseconds timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return last_error();
    // Rounded down to whole milliseconds, so less than one left counts as timed out. An
    // interrupted or expired poll returns to the write, and this check ends the loop if there is
    // still no room.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return boost::system::error_code(ETIMEDOUT, boost::system::system_category());
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return last_error();
  }
  return {};
}

boost::system::error_code drain_output(PortHandle fd) {
  // Waits for the output to be sent, with no time limit here.
  if (::tcdrain(fd) != 0) return last_error();
  return {};
}

}  // namespace parvolo
