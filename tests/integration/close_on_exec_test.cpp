// Descriptors the program's helper processes must not inherit: the bus's
// listening and accepted sockets, and whatever close_on_exec_all() sweeps.
#include "core/platform/close_on_exec.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus/hub.hpp"
#include "core/bus/ws_server.hpp"
#include "core/platform/runtime.hpp"
#include "support/ws_client.hpp"

namespace parvolo {
namespace {

std::vector<int> open_fds() {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  return fds;
}

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Local TCP port of a socket descriptor, or 0.
unsigned short local_port(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

TEST(CloseOnExec, BusSocketsAreNotInherited) {
  Runtime runtime(1);
  auto hub = std::make_shared<WsHub>();
  const auto port = run_ws_server(runtime.executor(), hub, "127.0.0.1", 0);
  ASSERT_TRUE(port) << port.error();
  // The handshake's answer means the server side of the connection exists.
  test::WsClient client(*port);

  int server_side = 0;
  for (int fd : open_fds()) {
    if (local_port(fd) != *port) continue;  // the client's own end has another local port
    ++server_side;
    EXPECT_TRUE(close_on_exec(fd)) << "fd " << fd;
  }
  EXPECT_EQ(server_side, 2) << "the listening socket and the accepted connection";
}

TEST(CloseOnExec, SweepMarksEveryDescriptorAboveStandardError) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // plain pipe(): inheritable
  ASSERT_FALSE(close_on_exec(pipe_fds[0]));
  const int stderr_flags = ::fcntl(STDERR_FILENO, F_GETFD);

  close_on_exec_all();

  EXPECT_TRUE(close_on_exec(pipe_fds[0]));
  EXPECT_TRUE(close_on_exec(pipe_fds[1]));
  EXPECT_EQ(::fcntl(STDERR_FILENO, F_GETFD), stderr_flags) << "standard streams stay inheritable";
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace parvolo
