// The bus under pressure, in process over real sockets: silent clients are
// closed at the keep-alive deadline, connections beyond the cap or the
// descriptor budget get 503 at once, foreign pages get 403.
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "core/bus/bus_clients.hpp"
#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/bus/ws_server.hpp"
#include "core/platform/descriptors.hpp"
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

// A client that completes the opening handshake and then never reads, so it
// never answers a ping.
class RawClient {
 public:
  RawClient(unsigned short port, const std::string& origin = "") : socket_(io_) {
    socket_.connect({asio::ip::address_v4::loopback(), port});
    std::string req =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    req += "\r\n";
    boost::system::error_code ec;
    asio::write(socket_, asio::buffer(req), ec);
    asio::streambuf buf;
    asio::read_until(socket_, buf, "\r\n", ec);
    std::istream in(&buf);
    std::getline(in, status_);
    if (!status_.empty() && status_.back() == '\r') status_.pop_back();
  }

  const std::string& status() const { return status_; }

  // True once the server closed the connection, within `limit`; `meanwhile`
  // runs between checks.
  bool closed_by_server(std::chrono::milliseconds limit, const std::function<void()>& meanwhile) {
    socket_.non_blocking(true);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char sink[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      boost::system::error_code ec;
      socket_.read_some(asio::buffer(sink), ec);
      if (ec == asio::error::eof || ec == asio::error::connection_reset) return true;
      if (ec == asio::error::would_block) meanwhile();
    }
    return false;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::string status_;
};

class BusGuard : public ::testing::Test {
 protected:
  unsigned short start(WsServerOptions options) {
    auto port = run_ws_server(runtime_.executor(), hub_, "127.0.0.1", 0, std::move(options));
    EXPECT_TRUE(port) << port.error();
    return port.value_or(0);
  }

  Runtime runtime_{2};
  std::shared_ptr<WsHub> hub_ = std::make_shared<WsHub>();
};

TEST_F(BusGuard, AClientThatNeverAnswersPingsIsClosedAfterTheDeadline) {
  // Scaled down from 15 s / 45 s so the test takes a second or two.
  const auto port = start({.ping_every = 100ms, .answer_within = 500ms});
  RawClient silent(port);
  ASSERT_EQ(silent.status(), "HTTP/1.1 101 Switching Protocols");
  WsClient answering(port);  // answers pings while it reads
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 2; }));

  const auto started = std::chrono::steady_clock::now();
  // Reading here only discards the pings; the test never sends a pong. The
  // other client reads meanwhile, which answers them.
  EXPECT_TRUE(silent.closed_by_server(5s, [&] { answering.receive(10ms); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms) << "not before the deadline";

  // The answering client outlives several deadlines.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < until) answering.receive(20ms);
  EXPECT_EQ(hub_->subscriber_count(), 1u);
  hub_->send("still here");
  EXPECT_EQ(answering.receive(2s), "still here");
}

TEST_F(BusGuard, ASilentClientIsClosedAtItsDeadlineNotAtTheNextPing) {
  // The next ping is far beyond the test's patience: only a wake-up at the
  // deadline itself closes the client in time.
  const auto port = start({.ping_every = 60s, .answer_within = 300ms});
  RawClient silent(port);
  ASSERT_EQ(silent.status(), "HTTP/1.1 101 Switching Protocols");
  EXPECT_TRUE(silent.closed_by_server(10s, [] { std::this_thread::sleep_for(5ms); }));
}

TEST_F(BusGuard, AConnectionRefusedForLackOfDescriptorsGivesItsPlaceBack) {
  // The process budget has one descriptor, held elsewhere for now.
  auto budget = std::make_shared<ConnectionGate>(1);
  auto elsewhere = budget->try_enter();
  ASSERT_TRUE(elsewhere.ticket);
  const auto port = start({.max_clients = 1, .budget = budget});
  for (int i = 0; i < 3; ++i) {
    RawClient refused(port);
    EXPECT_EQ(refused.status(), "HTTP/1.1 503 Service Unavailable");
  }
  elsewhere.ticket.reset();
  RawClient admitted(port);
  EXPECT_EQ(admitted.status(), "HTTP/1.1 101 Switching Protocols") << "the bus's own place was not kept by a refusal";
  EXPECT_EQ(budget->in_use(), 1u);
}

TEST_F(BusGuard, ConnectionsBeyondTheCapAreRefusedAtOnceAndAPlaceFreesOnClose) {
  const auto port = start({.max_clients = 2});
  RawClient a(port);
  ASSERT_EQ(a.status(), "HTTP/1.1 101 Switching Protocols");
  // A connection that has not sent its request yet holds a place too.
  asio::io_context io;
  tcp::socket half_open(io);
  half_open.connect({asio::ip::address_v4::loopback(), port});
  RawClient b(port);
  EXPECT_EQ(b.status(), "HTTP/1.1 503 Service Unavailable");

  half_open.close();
  std::unique_ptr<RawClient> c;
  ASSERT_TRUE(eventually([&] {
    c = std::make_unique<RawClient>(port);
    return c->status() == "HTTP/1.1 101 Switching Protocols";
  })) << "the half-open connection's place comes back when it closes";
  RawClient d(port);
  EXPECT_EQ(d.status(), "HTTP/1.1 503 Service Unavailable");
}

TEST_F(BusGuard, AClientFarBehindSkipsStaleTicksButGetsEveryOtherText) {
  const auto port = start({});
  WsClient client(port);
  ASSERT_TRUE(eventually([&] { return hub_->subscriber_count() == 1; }));
  // First more than the socket's buffers hold: the connection cannot take
  // the burst that follows, which waits in the bus.
  const std::size_t big = std::size_t{8} * 1024 * 1024;
  hub_->send(std::string(big, 'x'));
  // One burst, well within the ring (so nothing can be lost to lag), far
  // faster than a connection takes it.
  std::size_t ticks_sent = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 50) {
      hub_->send(R"({"type":"pulse","payload":{"node":")" + std::to_string(i) + R"("}})");
    } else {
      hub_->send(R"({"type":"runningTime","payload":{"ticks":)" + std::to_string(i) + "}}");
      ++ticks_sent;
    }
  }
  auto first = client.receive(10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), big);
  std::vector<std::string> pulses;
  std::size_t ticks = 0;
  std::string last;
  while (auto text = client.receive(2s)) {
    last = *text;
    if (text->find("pulse") != std::string::npos) {
      pulses.push_back(*text);
    } else {
      ++ticks;
    }
    if (last == R"({"type":"runningTime","payload":{"ticks":999}})") break;
  }
  EXPECT_EQ(pulses.size(), 10u) << "no pulse is ever skipped";
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    EXPECT_NE(pulses[i].find("\"" + std::to_string(i * 100 + 50) + "\""), std::string::npos) << "in order";
  }
  EXPECT_LT(ticks, ticks_sent) << "stale ticks were skipped";
  EXPECT_EQ(last, R"({"type":"runningTime","payload":{"ticks":999}})") << "the newest tick still arrives";
}

// The list of clients tells what a slow client was sent whole, what waits
// for it and what it lost to the ring going round without it.
TEST_F(BusGuard, TheListOfClientsCountsWhatASlowClientWasSentHoldsAndLost) {
  auto clients = std::make_shared<BusClients>();
  const auto port = start({.clients = clients});
  WsClient client(port);
  ASSERT_TRUE(eventually([&] { return clients->rows().size() == 1 && hub_->subscriber_count() == 1; }));
  const auto counts = [&] {
    const auto r = clients->rows().at(0);
    return std::tuple{r.sent, r.lag, r.lost};
  };
  // More than the socket's buffers hold, then more small texts than the ring keeps.
  const std::size_t big = std::size_t{8} * 1024 * 1024;
  hub_->send(std::string(big, 'x'));
  const std::size_t small = WsHub::capacity + 100;
  for (std::size_t i = 0; i < small; ++i) hub_->send("t" + std::to_string(i));
  EXPECT_TRUE(eventually([&] {
    return counts() == std::tuple{0u, WsHub::capacity + 1, 0u};
  })) << "the big text half written and the ring's texts wait; nothing is known lost yet";

  auto first = client.receive(10s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), big);
  std::optional<std::string> last;
  while (auto text = client.receive(2s)) {
    last = text;
    if (*text == "t" + std::to_string(small - 1)) break;
  }
  EXPECT_EQ(last, "t" + std::to_string(small - 1));
  EXPECT_TRUE(eventually([&] {
    return counts() == std::tuple{1 + WsHub::capacity, 0u, 100u};
  })) << std::get<0>(counts())
      << " " << std::get<1>(counts()) << " " << std::get<2>(counts());
  const auto row = clients->rows().at(0);
  EXPECT_EQ(row.kind, BusClientKind::native);
  EXPECT_EQ(row.received, 0u);

  client.close();
  EXPECT_TRUE(eventually([&] { return clients->rows().empty(); })) << "gone from the list once it left";
}

TEST_F(BusGuard, PagesFromOtherSitesAreRefusedWith403) {
  auto origins = std::make_shared<OriginPolicy>(OriginPolicyOptions{.allowed = {"https://ok.example"}});
  const auto port = start({.origins = origins});
  struct Case {
    const char* name;
    const char* origin;
    const char* status;
  };
  const Case cases[] = {
      {"native client", "", "HTTP/1.1 101 Switching Protocols"},
      {"loopback page", "http://localhost:5173", "HTTP/1.1 101 Switching Protocols"},
      {"desktop window", "parvolo://localhost", "HTTP/1.1 101 Switching Protocols"},
      {"allowed site", "https://ok.example", "HTTP/1.1 101 Switching Protocols"},
      {"foreign site", "https://evil.example", "HTTP/1.1 403 Forbidden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(port, c.origin);
    EXPECT_EQ(client.status(), c.status);
  }
  ASSERT_EQ(origins->refused().size(), 1u);
  EXPECT_EQ(origins->refused()[0].origin, "https://evil.example");
}

}  // namespace
}  // namespace parvolo
