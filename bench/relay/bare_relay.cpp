// The floor of fan-out: one thread, epoll, every text framed once and handed
// to each client with one send. What is left above it is a bus's own cost.
// Prints "listening PORT" once it accepts.
//   bench_bare_relay [port]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <boost/beast/websocket/detail/hybi13.hpp>

// Runs a WebSocket relay on one thread: epoll reports ready sockets, readable() gathers bytes per
// peer, and take_frame() cuts complete frames out of them. relay() then frames each text once and
// put() offers it to the open peers, the sender included. What a socket does not take waits in
// that peer's queue until writable() sends it. The peers map decides whether a descriptor is still
// alive, so code that may have called drop() has to look there again before using a Peer.
struct Peer {
  bool open = false;  // handshake answered
  std::string in;     // bytes not yet parsed
  std::string out;    // what a full socket could not take yet
};

int ep;
std::unordered_map<int, Peer> peers;

// EPOLL_CTL_MOD replaces the whole event mask, so EPOLLIN is named again each time. EPOLLOUT is
// level-triggered: left on with an empty queue, it would wake the loop without pause.
void want_out(int fd, bool on) {
  epoll_event ev{.events = EPOLLIN | (on ? EPOLLOUT : 0u), .data = {.fd = fd}};
  epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
}

// Sends directly only while nothing is queued; otherwise new bytes would overtake older ones in
// the middle of a frame. If the socket takes 100 of 300 bytes, the other 200 go to `out` and
// EPOLLOUT is switched on.
void put(int fd, Peer& p, const std::string& bytes) {
  std::size_t sent = 0;
  if (p.out.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (sent < bytes.size()) want_out(fd, true);
  }
  // With everything sent, this appends nothing; with a queue already waiting, `sent` is 0 and all
  // the bytes join its end.
  p.out.append(bytes, sent);
}

// Closing the descriptor also takes it out of epoll. References to its Peer are invalid from here
// on.
void drop(int fd) {
  close(fd);
  peers.erase(fd);
}

void answer_upgrade(int fd, Peer& p) {
  const auto end = p.in.find("\r\n\r\n");
  if (end == std::string::npos) return;
  // The lowercase copy serves only to find the header name. Offsets are the same in both strings,
  // so the key is read from `in`, where its case is intact.
  std::string head = p.in.substr(0, end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = head.find("sec-websocket-key:");
  if (at == std::string::npos) return drop(fd);
  auto from = p.in.find_first_not_of(' ', at + 18);
  std::string key = p.in.substr(from, p.in.find("\r\n", from) - from);
  boost::beast::websocket::detail::sec_ws_accept_type accept;
  boost::beast::websocket::detail::make_sec_ws_accept(accept, key);
  put(fd, p,
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
          std::string(accept.data(), accept.size()) + "\r\n\r\n");
  // Only the request goes: a first frame may already follow it in the same read.
  p.in.erase(0, end + 4);
  p.open = true;
}

// One masked client frame at the front of `in`, or false when incomplete.
bool take_frame(Peer& p, int& opcode, std::string& payload) {
  const auto* b = reinterpret_cast<const unsigned char*>(p.in.data());
  if (p.in.size() < 2) return false;
  std::size_t len = b[1] & 0x7F, at = 2;
  if (len == 126) {
    if (p.in.size() < 4) return false;
    len = (std::size_t{b[2]} << 8) | b[3], at = 4;
  } else if (len == 127) {
    if (p.in.size() < 10) return false;
    len = 0;
    for (int i = 2; i < 10; ++i) len = (len << 8) | b[i];
    at = 10;
  }
  // A masked 300-byte text has 126 in the length bits, then bytes 1 and 44 (256 + 44). That gives
  // at = 4 and mask = 4, so 308 bytes must be present before anything is consumed.
  const std::size_t mask = (b[1] & 0x80) ? 4 : 0;
  if (p.in.size() < at + mask + len) return false;
  opcode = b[0] & 0x0F;
  payload.assign(p.in, at + mask, len);
  for (std::size_t i = 0; mask && i < len; ++i) payload[i] = static_cast<char>(payload[i] ^ b[at + i % 4]);
  p.in.erase(0, at + mask + len);
  return true;
}

void relay(const std::string& text) {
  // 0x81 is the final-fragment bit plus the text opcode. Server frames carry no mask, so one frame
  // fits all peers.
  std::string frame(1, '\x81');
  if (text.size() < 126) {
    frame += static_cast<char>(text.size());
  } else if (text.size() < 65536) {
    frame += '\x7E';
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xFF);
  } else {
    frame += '\x7F';
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  }
  frame += text;
  for (auto& [fd, p] : peers)
    if (p.open) put(fd, p, frame);
}

void readable(int fd) {
  Peer& p = peers[fd];
  char buf[65536];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return drop(fd);
  p.in.append(buf, static_cast<std::size_t>(n));
  if (!p.open) answer_upgrade(fd, p);
  int opcode = 0;
  std::string payload;
  // answer_upgrade() may have dropped the peer, so the map is asked before `p` is touched.
  while (peers.count(fd) && p.open && take_frame(p, opcode, payload)) {
    if (opcode == 0x8) return drop(fd);
    if (opcode == 0x1) relay(payload);
  }
}

void writable(int fd) {
  Peer& p = peers[fd];
  const ssize_t n = send(fd, p.out.data(), p.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return drop(fd);
  p.out.erase(0, static_cast<std::size_t>(n));
  if (p.out.empty()) want_out(fd, false);
}

int main(int argc, char** argv) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 512) != 0) {
    std::perror("bind");
    return 1;
  }
  socklen_t size = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size);
  std::printf("listening %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  ep = epoll_create1(0);
  epoll_event ev{.events = EPOLLIN, .data = {.fd = listener}};
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  epoll_event events[256];
  for (;;) {
    const int n = epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) continue;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Creates the entry first: events for descriptors missing from the map are skipped.
        peers[c];
        epoll_event cev{.events = EPOLLIN, .data = {.fd = c}};
        epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
        continue;
      }
      if ((events[i].events & EPOLLOUT) && peers.count(fd)) writable(fd);
      // writable() may have dropped the peer, hence the second look in the map.
      if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) && peers.count(fd)) readable(fd);
    }
  }
}
