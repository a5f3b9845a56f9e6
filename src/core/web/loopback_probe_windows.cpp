// The loopback probe on Windows: a nonblocking Winsock connect and select().
#include <winsock2.h>

#include "core/web/loopback_probe.hpp"

namespace parvolo {

bool loopback_connects(unsigned short port, std::chrono::milliseconds timeout) {
  // Winsock counts its users: this one stays for the life of the process.
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return false;
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return false;
  u_long nonblocking = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  bool ready = false;
  if (::ioctlsocket(s, FIONBIO, &nonblocking) == 0) {
    ready = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (!ready && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      // A refused connection shows in the exception set, not the write set.
      fd_set writable;
      fd_set failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
      timeval wait{static_cast<long>(us / 1'000'000), static_cast<long>(us % 1'000'000)};
      ready = ::select(0, nullptr, &writable, &failed, &wait) > 0 && FD_ISSET(s, &writable) != 0;
    }
  }
  ::closesocket(s);
  return ready;
}

}  // namespace parvolo
