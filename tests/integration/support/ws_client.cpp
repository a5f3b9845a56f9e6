// Beast WebSocket test client, driven with deadlines on its own io_context.
#include "support/ws_client.hpp"

#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace parvolo::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsClient::Impl {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  // True while an async_read is outstanding, possibly across several receive calls. Beast allows
  // only one read at a time, so no second one may start meanwhile.
  bool reading = false;
  // Set by the first failed read and not cleared again; later receive calls return nothing at
  // once.
  bool done = false;
  beast::error_code read_ec;
  std::optional<unsigned> close_code;
};

WsClient::WsClient(unsigned short port, const std::string& path) : impl_(std::make_unique<Impl>()) {
  auto& s = beast::get_lowest_layer(impl_->ws);
  s.expires_after(std::chrono::seconds(5));
  s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  // Lifts the expiry, which would otherwise also end the async reads that receive leaves pending.
  s.expires_never();
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), path);
}

WsClient::~WsClient() {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

void WsClient::send_text(const std::string& text) {
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text));
}

void WsClient::send_binary(const std::string& bytes) {
  impl_->ws.binary(true);
  impl_->ws.write(asio::buffer(bytes));
}

std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
  auto& im = *impl_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (im.done) return std::nullopt;
    if (!im.reading) {
      im.reading = true;
      // The handler may run in a later receive than the one that started it, so it refers to the
      // heap-allocated Impl and to no locals.
      im.ws.async_read(im.buffer, [&im](beast::error_code ec, std::size_t) {
        im.reading = false;
        im.read_ec = ec;
        if (ec) {
          im.done = true;
          // A connection lost without a close frame leaves the reason at none, and close_code
          // stays empty.
          if (im.ws.reason().code != websocket::close_code::none) im.close_code = im.ws.reason().code;
        }
      });
    }
    // The context stops when it runs out of work; without the restart, the next run_until would
    // return at once with the read undone.
    im.io.restart();
    im.io.run_until(deadline);
    if (im.reading) return std::nullopt;  // timed out; the read stays pending for the next call
    if (im.done) return std::nullopt;
    const bool text = im.ws.got_text();
    std::string message = beast::buffers_to_string(im.buffer.data());
    im.buffer.consume(im.buffer.size());
    if (text) return message;
    // A binary message is dropped and the loop reads on, still under the same deadline.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
  }
}

std::optional<std::string> WsClient::receive_until(const std::function<bool(const std::string&)>& want,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Skipped messages use up one shared deadline: of 5000 ms with 1200 spent, the next receive
    // gets 3800. A remainder under 1 ms truncates to 0 and ends the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto m = receive(left);
    if (!m) return std::nullopt;
    if (want(*m)) return m;
  }
}

std::optional<unsigned> WsClient::close_code() const { return impl_->close_code; }

void WsClient::close() {
  beast::error_code ec;
  impl_->ws.close(websocket::close_code::normal, ec);
}

bool not_running_time(const std::string& text) { return text.find("\"runningTime\"") == std::string::npos; }

}  // namespace parvolo::test
