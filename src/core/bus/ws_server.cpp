// run_ws_server, client_connected and each client's writer and reader tasks.
#include "core/bus/ws_server.hpp"

#include <chrono>
#include <iostream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/bus/hub.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/tcp_listener.hpp"
#include "core/protocol/ascii.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Stream = websocket::stream<beast::tcp_stream>;

constexpr auto handshake_timeout = std::chrono::seconds(30);

bool is_bus_path(beast::string_view target) { return target_path(target) == "/"; }

asio::awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::string_body>& req,
                             http::status status) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::string(http::obsolete_reason(status)) + "\n";
  res.keep_alive(false);
  res.prepare_payload();
  beast::error_code ec;
  co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

// Relays the hub to the client. A writer that falls behind goes on from the
// oldest text still held rather than leaving its client connected but deaf.
asio::awaitable<void> writer_task(std::shared_ptr<Stream> ws, std::shared_ptr<Subscription> sub) {
  for (;;) {
    Received r = co_await sub->async_receive(use_awaitable);
    if (r.closed) co_return;
    if (r.lagged) {
      log_main()->warn("⚠️ client WebSocket en retard: {} messages perdus", r.lagged);
      continue;
    }
    beast::error_code ec;
    co_await ws->async_write(asio::buffer(*r.text), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
  }
}

asio::awaitable<void> client_reader_task(std::shared_ptr<Stream> ws, std::shared_ptr<WsHub> hub,
                                         std::shared_ptr<Subscription> sub) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    co_await ws->async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    if (ws->got_text()) hub->send(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
  }
  // The client is gone: wake the writer so the connection is released now.
  sub->cancel();
}

asio::awaitable<void> client_connected(std::shared_ptr<Stream> ws, std::shared_ptr<WsHub> hub) {
  auto sub = std::shared_ptr<Subscription>(hub->subscribe());
  auto ex = co_await asio::this_coro::executor;
  spawn_task(ex, "ws writer", writer_task(ws, sub));
  spawn_task(ex, "ws reader", client_reader_task(ws, hub, sub));
  co_return;
}

asio::awaitable<void> handshake(tcp::socket socket, std::shared_ptr<WsHub> hub) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  http::request<http::string_body> req;
  beast::error_code ec;
  stream.expires_after(handshake_timeout);
  co_await http::async_read(stream, buffer, req, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;

  if (!websocket::is_upgrade(req)) {
    co_await refuse(stream, req, http::status::bad_request);
    co_return;
  }
  if (!is_bus_path(req.target())) {
    co_await refuse(stream, req, http::status::not_found);
    co_return;
  }

  stream.expires_never();
  auto ws = std::make_shared<Stream>(std::move(stream));
  ws->set_option(websocket::stream_base::timeout{handshake_timeout, websocket::stream_base::none(), false});
  ws->read_message_max(ws_max_message);
  ws->text(true);
  // Beast checks the version, key and upgrade headers and answers a refusal itself.
  co_await ws->async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  co_await client_connected(std::move(ws), std::move(hub));
}

}  // namespace

std::expected<unsigned short, std::string> run_ws_server(const asio::any_io_executor& ex, std::shared_ptr<WsHub> hub,
                                                         const std::string& address, unsigned short port) {
  auto bound = listen_tcp(ex, address, port, "ws server", log_main(), [hub](tcp::socket socket) {
    auto strand = socket.get_executor();
    spawn_task(strand, "ws client", handshake(std::move(socket), hub));
  });
  if (bound) return bound;
  const std::string text = "failed to bind to address " + address + ":" + std::to_string(port) + ": " + bound.error();
  std::cerr << text << std::endl;
  log_main()->error("❌ {}", text);
  return std::unexpected(text);
}

}  // namespace parvolo
