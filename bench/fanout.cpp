// Fan-out benchmark client: N WebSocket clients on the bus receive texts that
// one more client sends at a fixed rate; reports delivery and latency.
// --ticks sends runningTime texts instead, and --paced K makes K of the
// clients ask for them at a pace of their own (--pace, 100ms): a venue's
// scoreboards beside Equipe. Delivery counts the unpaced clients.
//   bench_fanout --port P [--clients 200] [--rate 100] [--seconds 30] [--ticks] [--paced K] [--pace 100ms]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Client {
  explicit Client(asio::io_context& io) : ws(io) {}
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::size_t received = 0;
  bool paced = false;
};

const char* text_format = "{\"type\":\"bench\",\"payload\":{\"t\":%lld}}";

std::vector<double> latencies_us;

void read_loop(Client& c) {
  c.ws.async_read(c.buffer, [&c](beast::error_code ec, std::size_t) {
    if (ec) return;
    const auto now = Clock::now().time_since_epoch().count();
    const std::string text = beast::buffers_to_string(c.buffer.data());
    c.buffer.consume(c.buffer.size());
    long long sent = 0;
    if (std::sscanf(text.c_str(), text_format, &sent) == 1) {
      ++c.received;
      latencies_us.push_back(static_cast<double>(now - sent) / 1000.0);
    }
    read_loop(c);
  });
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

int main(int argc, char** argv) {
  unsigned short port = 0;
  int clients = 200, rate = 100, seconds = 30, paced = 0;
  std::string pace = "100ms";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--ticks") {
      text_format = "{\"type\":\"runningTime\",\"payload\":{\"time\":\"00:00:00.000\",\"ticks\":%lld}}";
      continue;
    }
    if (i + 1 == argc) break;
    const int v = std::atoi(argv[++i]);
    if (a == "--pace")
      pace = argv[i];
    else if (a == "--paced")
      paced = v;
    else if (a == "--port")
      port = static_cast<unsigned short>(v);
    else if (a == "--clients")
      clients = v;
    else if (a == "--rate")
      rate = v;
    else if (a == "--seconds")
      seconds = v;
  }
  if (!port) {
    std::fprintf(stderr, "usage: bench_fanout --port P [--clients N] [--rate R] [--seconds S]\n");
    return 2;
  }

  asio::io_context io;
  const tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
  std::vector<std::unique_ptr<Client>> receivers;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_unique<Client>(io);
    c->paced = i < paced;
    beast::get_lowest_layer(c->ws).connect(ep);
    c->ws.handshake("127.0.0.1", c->paced ? "/?runningTime=" + pace : "/");
    receivers.push_back(std::move(c));
  }
  Client producer(io);
  beast::get_lowest_layer(producer.ws).connect(ep);
  producer.ws.handshake("127.0.0.1", "/");
  producer.ws.text(true);
  for (auto& c : receivers) read_loop(*c);
  read_loop(producer);  // drains its own copies
  latencies_us.reserve(static_cast<std::size_t>(clients) * rate * seconds + 1024);

  const long total = static_cast<long>(rate) * seconds;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / rate);
  asio::steady_timer timer(io);
  long sent = 0;
  auto deadline = Clock::now();
  std::function<void()> tick = [&] {
    if (sent == total) return;
    char text[160];
    std::snprintf(text, sizeof text, text_format, static_cast<long long>(Clock::now().time_since_epoch().count()));
    producer.ws.write(asio::buffer(std::string(text)));
    ++sent;
    deadline += period;  // from the previous deadline: no drift
    timer.expires_at(deadline);
    timer.async_wait([&](beast::error_code) { tick(); });
  };
  tick();
  io.run_for(std::chrono::seconds(seconds + 5));

  std::size_t delivered = 0, paced_received = 0;
  for (auto& c : receivers) (c->paced ? paced_received : delivered) += c->received;
  // The producer's own copies are counted in latencies_us too; they are the same texts.
  const std::size_t expected = static_cast<std::size_t>(clients - paced) * static_cast<std::size_t>(total);
  std::printf("clients %d, rate %d/s, %d s: sent %ld, delivered %zu of %zu (%s)\n", clients, rate, seconds, sent,
              delivered, expected, delivered == expected ? "all" : "LOSS");
  if (paced > 0)
    std::printf("paced clients %d at %s: %.1f texts each\n", paced, pace.c_str(),
                static_cast<double>(paced_received) / paced);
  std::printf("latency p50 %.0f us, p99 %.0f us, max %.0f us\n", percentile(latencies_us, 0.5),
              percentile(latencies_us, 0.99), *std::max_element(latencies_us.begin(), latencies_us.end()));
  return delivered == expected ? 0 : 1;
}
