// run_ws_server, client_connected and each client's writer, reader and
// keep-alive tasks.
#include "core/bus/ws_server.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/platform/descriptors.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/tcp_listener.hpp"
#include "core/protocol/ascii.hpp"
#include "core/protocol/clock.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
// Over the bare socket: the WebSocket layer keeps its own timers, and a
// tcp_stream's would only add work to every write.
using Stream = websocket::stream<tcp::socket>;
using Clock = std::chrono::steady_clock;

constexpr auto handshake_timeout = std::chrono::seconds(30);
struct Server {
  std::shared_ptr<WsHub> hub;
  WsServerOptions options;
  std::shared_ptr<ConnectionGate> gate;
};

// One connected client; its tasks all run on the server's strand.
struct Client {
  Client(tcp::socket socket, ConnectionTicket ticket)
      : ws(std::move(socket)), keep_alive(ws.get_executor()), ticket(std::move(ticket)) {}

  Stream ws;
  asio::steady_timer keep_alive;
  ConnectionTicket ticket;
  std::string peer;
  Clock::time_point last_heard = Clock::now();
  bool ping_pending = false;
  bool ended = false;
};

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

void log_lost(const Client& client, std::uint64_t lost, Clock::time_point since) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - since).count();
  log_main()->warn("⚠️ client WebSocket {} en retard: {} messages perdus en {} s", client.peer, lost, seconds);
}

// A client this far behind gets only the newest time-of-day tick: older ticks
// are stale, and skipping them is what lets a slow or starved connection
// catch up instead of losing pulses to lag.
constexpr std::uint64_t stale_tick_backlog = 64;

bool is_running_time(const std::string& text) { return text.starts_with(R"({"type":"runningTime")"); }

// Holds (true) or releases (false) partial segments; releasing sends what is
// held at once. Returns the state the socket is left in: a refused option
// leaves it uncorked.
bool set_cork(Client& client, bool on) {
#ifdef TCP_CORK
  const int value = on ? 1 : 0;
  auto& socket = beast::get_lowest_layer(client.ws);
  if (::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0) return on;
#else
  (void)client;
  (void)on;
#endif
  return false;
}

// Relays the hub to the client. A writer that falls behind goes on from the
// oldest text still held rather than leaving its client connected but deaf;
// its losses are logged once per stretch, with their total.
asio::awaitable<void> writer_task(std::shared_ptr<Client> client, std::shared_ptr<Subscription> sub) {
  bool corked = false;
  std::uint64_t lost = 0;
  Clock::time_point lagging_since;
  for (;;) {
    // A text already waiting is taken at once, without parking and a wake-up.
    // (Not a conditional expression: g++ 12 mishandles co_await inside one.)
    Received r;
    if (auto waiting = sub->try_receive()) {
      r = std::move(*waiting);
    } else {
      // Nothing more to add: what is held goes out now, before parking.
      if (corked) corked = set_cork(*client, false);
      r = co_await sub->async_receive(use_awaitable);
    }
    // Far behind: stale ticks are passed over here, without a trip through
    // the scheduler for each one, which a busy pool could not afford.
    while (!r.closed && !r.lagged && sub->backlog() > stale_tick_backlog && is_running_time(*r.text)) {
      r = *sub->try_receive();
    }
    if (r.closed) break;
    if (r.lagged) {
      if (lost == 0) lagging_since = Clock::now();
      lost += r.lagged;
      continue;
    }
    // Texts already queued behind this one (an impulse's `serial` and
    // `pulse`) leave in one segment: the client wakes once for them all.
    if (!corked && sub->backlog() > 0) corked = set_cork(*client, true);
    beast::error_code ec;
    co_await client->ws.async_write(asio::buffer(*r.text), asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    if (lost > 0 && sub->backlog() == 0) {
      log_lost(*client, lost, lagging_since);
      lost = 0;
    }
  }
  if (lost > 0) log_lost(*client, lost, lagging_since);
}

constexpr std::size_t kept_read_room = std::size_t{64} * 1024;

asio::awaitable<void> client_reader_task(std::shared_ptr<Client> client, std::shared_ptr<WsHub> hub,
                                         std::shared_ptr<Subscription> sub) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    co_await client->ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    client->last_heard = Clock::now();
    if (client->ws.got_text()) hub->send(beast::buffers_to_string(buffer.data()));
    buffer.consume(buffer.size());
    // The room a big message took is not kept for the connection's life: a
    // crowd of clients that each sent one would pin 256 KiB apiece.
    if (buffer.capacity() > kept_read_room) buffer.shrink_to_fit();
  }
  // The client is gone: wake the writer and the keep-alive so the connection
  // is released now.
  client->ended = true;
  client->keep_alive.cancel();
  sub->cancel();
}

// Pings every `ping_every`; closes a client silent for `answer_within`, which
// ends its reader and writer.
asio::awaitable<void> keep_alive_task(std::shared_ptr<Client> client, WsServerOptions options) {
  auto next_ping = Clock::now() + options.ping_every;
  for (;;) {
    client->keep_alive.expires_at(std::min(next_ping, client->last_heard + options.answer_within));
    beast::error_code ec;
    co_await client->keep_alive.async_wait(asio::redirect_error(use_awaitable, ec));
    if (client->ended) co_return;
    const auto now = Clock::now();
    if (now >= client->last_heard + options.answer_within) {
      log_main()->debug("client WebSocket {} sans réponse depuis {} ms: fermé", client->peer,
                        options.answer_within.count());
      beast::get_lowest_layer(client->ws).close(ec);
      co_return;
    }
    if (now >= next_ping) {
      next_ping = now + options.ping_every;
      if (!client->ping_pending) {
        client->ping_pending = true;
        client->ws.async_ping({}, [client](beast::error_code) { client->ping_pending = false; });
      }
    }
  }
}

asio::awaitable<void> client_connected(std::shared_ptr<Client> client, std::shared_ptr<Server> server,
                                       std::shared_ptr<Subscription> sub) {
  auto ex = co_await asio::this_coro::executor;
  client->ws.control_callback(
      [c = client.get()](websocket::frame_type, beast::string_view) { c->last_heard = Clock::now(); });
  spawn_task(ex, "ws writer", writer_task(client, sub));
  spawn_task(ex, "ws reader", client_reader_task(client, server->hub, sub));
  spawn_task(ex, "ws keep-alive", keep_alive_task(client, server->options));
  co_return;
}

bool origin_accepted(Server& server, const http::request<http::string_body>& req) {
  if (!server.options.origins) return true;
  std::optional<std::string_view> origin;
  if (auto it = req.find(http::field::origin); it != req.end()) origin = it->value();
  const auto verdict = server.options.origins->check(origin, local_clock_ms());
  if (verdict.first_refusal) {
    log_main()->warn(
        "⚠️ bus: connexion refusée depuis l'origine {} (page d'un autre site; à autoriser dans la "
        "fenêtre ou par --allow-origin)",
        *origin);
  }
  return verdict.accepted;
}

asio::awaitable<void> handshake(tcp::socket socket, std::shared_ptr<Server> server, ConnectionTicket ticket) {
  boost::system::error_code peer_ec;
  const auto peer = socket.remote_endpoint(peer_ec);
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
  if (!origin_accepted(*server, req)) {
    co_await refuse(stream, req, http::status::forbidden);
    co_return;
  }

  stream.expires_never();
  auto client = std::make_shared<Client>(stream.release_socket(), std::move(ticket));
  if (!peer_ec) client->peer = peer.address().to_string() + ":" + std::to_string(peer.port());
  client->ws.set_option(websocket::stream_base::timeout{handshake_timeout, websocket::stream_base::none(), false});
  client->ws.read_message_max(ws_max_message);
  client->ws.text(true);
  // Subscribed before the handshake answer goes out: a text sent once the
  // client sees its connection open must reach it.
  auto sub = std::shared_ptr<Subscription>(server->hub->subscribe());
  // Beast checks the version, key and upgrade headers and answers a refusal itself.
  co_await client->ws.async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  client->last_heard = Clock::now();
  co_await client_connected(std::move(client), std::move(server), std::move(sub));
}

}  // namespace

std::expected<unsigned short, std::string> run_ws_server(const asio::any_io_executor& ex, std::shared_ptr<WsHub> hub,
                                                         const std::string& address, unsigned short port,
                                                         WsServerOptions options) {
  auto budget = options.budget ? options.budget : network_budget();
  auto gate = std::make_shared<ConnectionGate>(options.max_clients, std::move(budget));
  auto server = std::make_shared<Server>(Server{std::move(hub), std::move(options), std::move(gate)});
  // One strand for every connection: a text reaches all writers in one pass
  // of the strand, and a reader, writer or keep-alive never waits on a lock
  // held by another connection.
  auto bound = listen_tcp(
      asio::make_strand(ex), address, port, "bus", log_main(), admit_through(server->gate),
      [server](tcp::socket socket, ConnectionTicket ticket) {
        auto strand = socket.get_executor();
        spawn_task(strand, "ws client", handshake(std::move(socket), server, std::move(ticket)));
      },
      ConnectionExecutor::shared);
  if (bound) return bound;
  const std::string text = "failed to bind to address " + address + ":" + std::to_string(port) + ": " + bound.error();
  std::cerr << text << std::endl;
  log_main()->error("❌ {}", text);
  return std::unexpected(text);
}

}  // namespace parvolo
