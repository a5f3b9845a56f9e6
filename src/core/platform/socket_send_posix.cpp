// send_now on POSIX: one buffer through send(), which costs the kernel less
// than sendmsg(); several gathered through sendmsg().
#include "core/platform/socket_send.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>

#include <boost/asio/error.hpp>

namespace parvolo {

std::size_t send_now(std::intptr_t socket, std::span<const boost::asio::const_buffer> buffers,
                     boost::system::error_code& ec) {
  ec.clear();
  const int fd = static_cast<int>(socket);
  constexpr int flags = MSG_DONTWAIT | MSG_NOSIGNAL;
  ssize_t sent = 0;
  if (buffers.size() == 1) {
    sent = ::send(fd, buffers[0].data(), buffers[0].size(), flags);
  } else {
    // As many as the bus's delivery gathers; past that the short count tells
    // the caller to send the rest later, as a full socket does.
    std::array<iovec, 64> iov;
    const std::size_t count = std::min(buffers.size(), iov.size());
    for (std::size_t i = 0; i < count; ++i) iov[i] = {const_cast<void*>(buffers[i].data()), buffers[i].size()};
    msghdr message{};
    message.msg_iov = iov.data();
    message.msg_iovlen = count;
    sent = ::sendmsg(fd, &message, flags);
  }
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    ec = boost::asio::error::would_block;
  } else {
    ec.assign(errno, boost::system::system_category());
  }
  return 0;
}

}  // namespace parvolo
