// The bus's delivery over real sockets: one pass takes each text to a mixed
// crowd (fast readers, a full socket, a client gone mid-way) with every
// client's order kept; the WebSocket layer's own frames never land inside a
// text's; a text larger than the socket takes leaves whole; a paced client
// gets every text but the ticks between its periods.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/ws_server.hpp"
#include "core/platform/runtime.hpp"
#include "support/eventually.hpp"
#include "support/ws_client.hpp"

namespace parvolo {
namespace {

using test::eventually;

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using test::WsClient;

// A client on a bare socket that reads only when told; with a receive buffer
// as small as the system allows, the bus meets a full socket early.
class BareClient {
 public:
  struct Frame {
    int opcode;
    std::string payload;
  };

  explicit BareClient(unsigned short port, bool small_buffer = true) : socket_(io_) {
    socket_.open(tcp::v4());
    const int small = 4096;
    if (small_buffer) ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    socket_.connect({asio::ip::address_v4::loopback(), port});
    const std::string req =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    asio::write(socket_, asio::buffer(req));
    asio::read_until(socket_, buf_, "\r\n\r\n");
    std::string head(asio::buffers_begin(buf_.data()), asio::buffers_end(buf_.data()));
    head = head.substr(0, head.find("\r\n\r\n") + 4);
    buf_.consume(head.size());
    if (!head.starts_with("HTTP/1.1 101 ")) throw std::runtime_error(head);
  }

  // The next frame as the server wrote it; a server frame is never masked.
  Frame read_frame() {
    need(2);
    const auto b0 = byte(0), b1 = byte(1);
    EXPECT_EQ(b1 & 0x80, 0) << "server frames are not masked";
    std::size_t size = b1 & 0x7F, at = 2;
    if (size == 126) {
      need(4);
      size = (std::size_t{byte(2)} << 8) | byte(3), at = 4;
    } else if (size == 127) {
      need(10);
      size = 0;
      for (std::size_t i = 2; i < 10; ++i) size = (size << 8) | byte(i);
      at = 10;
    }
    EXPECT_EQ(b0 & 0x80, 0x80) << "a whole message in one frame";
    need(at + size);
    buf_.consume(at);
    Frame f{static_cast<int>(b0 & 0x0F),
            std::string(asio::buffers_begin(buf_.data()), asio::buffers_begin(buf_.data()) + size)};
    buf_.consume(size);
    return f;
  }

  // A masked ping from the client.
  void ping(const std::string& payload) {
    std::string frame = {'\x89', static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
    frame += payload;  // a zero mask leaves it as it is
    asio::write(socket_, asio::buffer(frame));
  }

  // Closes at once, unread bytes and all: the bus's next write fails.
  void drop() {
    const linger now{1, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket_.close();
  }

 private:
  unsigned byte(std::size_t i) const {
    return static_cast<unsigned char>(*(asio::buffers_begin(buf_.data()) + static_cast<std::ptrdiff_t>(i)));
  }
  void need(std::size_t n) {
    if (buf_.size() < n) asio::read(socket_, buf_, asio::transfer_at_least(n - buf_.size()));
  }

  asio::io_context io_;
  tcp::socket socket_;
  asio::streambuf buf_;
};

// Text i: its number, then padding; every tenth is small, as a pulse is.
std::string numbered(int i, std::size_t size) {
  std::string text = "n:" + std::to_string(i) + ":";
  text.resize(i % 10 == 0 ? text.size() : size, static_cast<char>('a' + i % 26));
  return text;
}

// 16 characters naming an offset, so a repeated or skipped stretch shows.
std::string fmt_offset(std::size_t at) {
  std::string mark = "@" + std::to_string(at);
  mark.resize(16, '.');
  return mark;
}

class BusDelivery : public ::testing::Test {
 protected:
  unsigned short start(WsServerOptions options = {}) {
    auto port = run_ws_server(runtime_.bus_executor(), hub_, "127.0.0.1", 0, std::move(options));
    EXPECT_TRUE(port) << port.error();
    return port.value_or(0);
  }

  Runtime runtime_{2};
  std::shared_ptr<WsHub> hub_ = std::make_shared<WsHub>();
};

// More bytes than a full socket and the system's buffers hold, far fewer
// texts than the hub: the full client must get every text late, none lost.
constexpr int texts = 600;
constexpr std::size_t text_size = 16 * 1024;

TEST_F(BusDelivery, OnePassReachesAMixedCrowdEachClientInItsOrder) {
  const auto port = start();
  BareClient full(port);
  BareClient leaving(port, false);  // takes what comes until it is gone
  constexpr int fast_count = 3;
  std::vector<std::unique_ptr<WsClient>> fast;
  for (int i = 0; i < fast_count; ++i) fast.push_back(std::make_unique<WsClient>(port));
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == fast_count + 2; }));

  std::vector<std::vector<int>> got(fast_count);
  std::vector<std::thread> readers;
  for (int k = 0; k < fast_count; ++k) {
    readers.emplace_back([&, k] {
      while (auto text = fast[k]->receive(20s)) {
        got[k].push_back(std::stoi(text->substr(2)));
        EXPECT_EQ(*text, numbered(got[k].back(), text_size));
        if (got[k].back() == texts - 1) break;
      }
    });
  }
  // Sent from this thread, so the pass runs here, while the bus's thread
  // writes to the full client whenever it takes more. A sender that waited
  // for the full client would never get to the end: it reads only after.
  for (int i = 0; i < texts; ++i) {
    if (i == texts / 2) leaving.drop();
    hub_->send(numbered(i, text_size));
  }
  for (auto& r : readers) r.join();

  std::vector<int> expected(texts);
  for (int i = 0; i < texts; ++i) expected[i] = i;
  for (int k = 0; k < fast_count; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(got[k], expected);
  }
  std::vector<int> late;
  while (late.size() < texts) {
    const auto frame = full.read_frame();
    ASSERT_EQ(frame.opcode, 1);
    late.push_back(std::stoi(frame.payload.substr(2)));
    ASSERT_EQ(frame.payload, numbered(late.back(), text_size));
  }
  EXPECT_EQ(late, expected) << "the full client, every text in order";
  EXPECT_TRUE(eventually([&] { return hub_->subscriber_count() == fast_count + 1; }))
      << "the client gone mid-way is released";
}

// Pongs to the client's pings and the bus's own pings are written by the
// WebSocket layer while texts queue for a full socket: each must land
// between two texts, never inside one.
TEST_F(BusDelivery, TheWebSocketLayersOwnFramesNeverSplitAText) {
  const auto port = start({.ping_every = 5ms, .answer_within = 60s});
  BareClient full(port);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 1; }));
  int pings = 0;
  for (int i = 0; i < texts; ++i) {
    hub_->send(numbered(i, text_size));
    if (i % 50 == 25) full.ping("p" + std::to_string(pings++));
  }
  int next = 0, pongs = 0, server_pings = 0;
  while (next < texts || pongs < pings || server_pings == 0) {
    const auto frame = full.read_frame();
    switch (frame.opcode) {
      case 0x1:
        ASSERT_EQ(frame.payload, numbered(next, text_size));
        ++next;
        break;
      case 0xA:
        EXPECT_EQ(frame.payload, "p" + std::to_string(pongs)) << "pongs in the order of the pings";
        ++pongs;
        break;
      case 0x9:
        ++server_pings;
        break;
      default:
        FAIL() << "opcode " << frame.opcode;
    }
  }
}

// A scoreboard asks for one runningTime a minute: from a burst it gets one
// tick (the newest when it was written) and every other text in its place; a
// client that asks nothing gets every tick.
TEST_F(BusDelivery, APacedClientGetsItsTicksAndEveryOtherTextInOrder) {
  const auto port = start();
  WsClient paced(port, "/?runningTime=60s");
  WsClient every(port, "/");
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 2; }));
  auto tick = [](int i) {
    return R"({"type":"runningTime","payload":{"time":"00:00:00.000","ticks":)" + std::to_string(i) + "}}";
  };
  auto pulse = [](int i) { return R"({"type":"pulse","payload":{"node":")" + std::to_string(i) + R"("}})"; };
  std::vector<std::string> sent;
  for (int i = 0; i < 30; ++i) {
    sent.push_back(tick(i));
    if (i % 10 == 5) sent.push_back(pulse(i));
  }
  sent.push_back("end");
  for (const auto& text : sent) hub_->send(text);

  auto all = [](WsClient& c) {
    std::vector<std::string> out;
    while (auto text = c.receive(10s)) {
      out.push_back(*text);
      if (*text == "end") break;
    }
    return out;
  };
  auto is_tick = [](const std::string& text) { return text.find("runningTime") != std::string::npos; };
  EXPECT_EQ(all(every), sent);
  const auto got = all(paced);
  ASSERT_EQ(std::count_if(got.begin(), got.end(), is_tick), 1) << "one tick a minute";
  const std::string kept_tick = *std::find_if(got.begin(), got.end(), is_tick);
  std::vector<std::string> expected;
  for (const auto& text : sent) {
    if (!is_tick(text) || text == kept_tick) expected.push_back(text);
  }
  EXPECT_EQ(got, expected) << "every other text, and the tick in its place";

  // Within its minute, a pass of ticks may leave the paced client alone, but
  // every other text still reaches it at once.
  std::vector<std::string> later;
  for (int i = 30; i < 50; ++i) {
    later.push_back(tick(i));
    if (i % 5 == 0) later.push_back(pulse(i));
  }
  later.push_back("end");
  for (const auto& text : later) hub_->send(text);
  EXPECT_EQ(all(every), later);
  std::vector<std::string> untimed;
  std::copy_if(later.begin(), later.end(), std::back_inserter(untimed), [&](const auto& t) { return !is_tick(t); });
  EXPECT_EQ(all(paced), untimed) << "no tick within the minute, every other text";
}

// A text far larger than the socket takes at once leaves in many writes,
// each going on where the last one stopped.
TEST_F(BusDelivery, ATextLargerThanTheSocketTakesLeavesWholeInManyWrites) {
  const auto port = start();
  BareClient slow(port);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 1; }));
  std::string big(12 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big.replace(i, 16, fmt_offset(i));
  hub_->send(big);
  hub_->send("after");
  const auto first = slow.read_frame();
  ASSERT_EQ(first.opcode, 1);
  ASSERT_EQ(first.payload.size(), big.size());
  EXPECT_TRUE(first.payload == big) << "not a byte sent twice or skipped";
  EXPECT_EQ(slow.read_frame().payload, "after");
}

}  // namespace
}  // namespace parvolo
