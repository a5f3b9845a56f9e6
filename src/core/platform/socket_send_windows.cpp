// send_now on Windows: WSASend on the socket in non-blocking mode, gathering
// up to 64 buffers. Overlapped reads on the same socket are not affected by the mode.
#include "core/platform/socket_send.hpp"

#include <array>

#include <winsock2.h>

#include <boost/asio/error.hpp>

namespace parvolo {

std::size_t send_now(std::intptr_t socket, std::span<const boost::asio::const_buffer> buffers,
                     boost::system::error_code& ec) {
  ec.clear();
  const auto s = static_cast<SOCKET>(socket);
  // Set where it is needed rather than trusted from elsewhere: the call costs
  // far less than the send.
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    ec.assign(::WSAGetLastError(), boost::system::system_category());
    return 0;
  }
  std::array<WSABUF, 64> bufs;
  const std::size_t count = std::min(buffers.size(), bufs.size());
  for (std::size_t i = 0; i < count; ++i) {
    bufs[i].buf = static_cast<char*>(const_cast<void*>(buffers[i].data()));
    bufs[i].len = static_cast<ULONG>(buffers[i].size());
  }
  DWORD sent = 0;
  if (::WSASend(s, bufs.data(), static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) == 0) return sent;
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) {
    ec = boost::asio::error::would_block;
  } else {
    ec.assign(error, boost::system::system_category());
  }
  return 0;
}

}  // namespace parvolo
