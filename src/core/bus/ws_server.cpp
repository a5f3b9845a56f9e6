// run_ws_server, client_connected and each client's reader and keep-alive
// tasks; what a client is sent goes through its outlet (core/bus/delivery).
#include "core/bus/ws_server.hpp"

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

#include "core/bus/bus_clients.hpp"
#include "core/bus/delivery.hpp"
#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/bus/pace.hpp"
#include "core/platform/descriptors.hpp"
#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/tcp_listener.hpp"
#include "core/protocol/ascii.hpp"
#include "core/protocol/clock.hpp"
#include "core/state/bus_records.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;

// The layer under the WebSocket stream: reads straight from the socket;
// every byte the stream writes itself (handshake answer, ping, pong, close)
// goes through the client's outlet, after the texts it holds, so those bytes
// never land inside a text's frame that the delivery is writing.
class BusSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  explicit BusSocket(std::shared_ptr<Outlet> outlet) : outlet_(std::move(outlet)) {}

  executor_type get_executor() noexcept { return outlet_->socket().get_executor(); }
  Outlet& outlet() { return *outlet_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return outlet_->socket().async_read_some(buffers, std::forward<Token>(token));
  }

  // Completes once the bytes left: the stream waits for its pong before it
  // reads on, as it would on a socket of its own.
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [](auto handler, Outlet* outlet, std::string bytes) {
          auto ex = asio::get_associated_executor(handler, outlet->socket().get_executor());
          const std::size_t size = bytes.size();
          outlet->write(std::move(bytes), [h = std::move(handler), work = asio::make_work_guard(ex),
                                           size](beast::error_code ec) mutable {
            asio::post(work.get_executor(), [h = std::move(h), ec, n = ec ? 0 : size]() mutable { h(ec, n); });
          });
        },
        token, outlet_.get(), beast::buffers_to_string(buffers));
  }

 private:
  std::shared_ptr<Outlet> outlet_;
};

// Beast's closing step, found by argument-dependent lookup: the outlet stops
// first, then the socket is shut down as Beast does it for a TCP socket.
template <class Handler>
void async_teardown(beast::role_type role, BusSocket& socket, Handler&& handler) {
  socket.outlet().end();
  websocket::async_teardown(role, socket.outlet().socket(), std::forward<Handler>(handler));
}

// A handshake or closing handshake that timed out.
void beast_close_socket(BusSocket& socket) { socket.outlet().close(); }

using Stream = websocket::stream<BusSocket>;

constexpr auto handshake_timeout = std::chrono::seconds(30);
struct Server {
  std::shared_ptr<WsHub> hub;
  WsServerOptions options;
  std::shared_ptr<ConnectionGate> gate;
  std::shared_ptr<Delivery> delivery;
};

// One connected client; its tasks all run on the server's strand.
struct Client {
  Client(std::shared_ptr<Outlet> outlet, ConnectionTicket ticket)
      : ws(outlet), keep_alive(ws.get_executor()), ticket(std::move(ticket)), outlet(std::move(outlet)) {}

  Stream ws;
  asio::steady_timer keep_alive;
  ConnectionTicket ticket;
  std::shared_ptr<Outlet> outlet;
  // Its line in the list of clients, if the server keeps one.
  std::shared_ptr<BusClient> listed;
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

constexpr std::size_t kept_read_room = std::size_t{64} * 1024;

// Counts a text from the client; an `output` marks it as the competition
// software for certain.
void note_received(BusClient& listed, const std::string& text) {
  listed.received.fetch_add(1, std::memory_order_relaxed);
  if (!listed.sent_output.load(std::memory_order_relaxed) && is_output_message(text))
    listed.sent_output.store(true, std::memory_order_relaxed);
}

asio::awaitable<void> client_reader_task(std::shared_ptr<Client> client, std::shared_ptr<WsHub> hub,
                                         std::shared_ptr<BusClients> clients) {
  beast::flat_buffer buffer;
  for (;;) {
    beast::error_code ec;
    co_await client->ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) break;
    client->last_heard = Clock::now();
    if (client->ws.got_text()) {
      std::string text = beast::buffers_to_string(buffer.data());
      if (client->listed) note_received(*client->listed, text);
      hub->send(std::move(text));
    }
    buffer.consume(buffer.size());
    // The room a big message took is not kept for the connection's life: a
    // crowd of clients that each sent one would pin 256 KiB apiece.
    if (buffer.capacity() > kept_read_room) buffer.shrink_to_fit();
  }
  // The client is gone: let go of its subscription and stop the keep-alive
  // so the connection is released now.
  client->ended = true;
  client->keep_alive.cancel();
  // Off the list before the outlet lets go of its subscription, which the list reads.
  if (client->listed) clients->remove(*client->listed);
  client->outlet->release();
}

// Pings every `ping_every`; closes a client silent for `answer_within`, which
// ends its reader.
asio::awaitable<void> keep_alive_task(std::shared_ptr<Client> client, WsServerOptions options) {
  auto next_ping = Clock::now() + options.ping_every;
  for (;;) {
    client->keep_alive.expires_at(std::min(next_ping, client->last_heard + options.answer_within));
    beast::error_code ec;
    co_await client->keep_alive.async_wait(asio::redirect_error(use_awaitable, ec));
    if (client->ended) co_return;
    const auto now = Clock::now();
    if (now >= client->last_heard + options.answer_within) {
      log_main()->debug("client WebSocket {} sans réponse depuis {} ms: fermé", client->outlet->peer(),
                        options.answer_within.count());
      client->outlet->close();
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

void client_connected(const std::shared_ptr<Client>& client, const std::shared_ptr<Server>& server,
                      const asio::any_io_executor& ex) {
  // A pong (or a ping) counts as hearing from the client.
  client->ws.control_callback(
      [c = client.get()](websocket::frame_type, beast::string_view) { c->last_heard = Clock::now(); });
  client->outlet->open();
  spawn_task(ex, "ws reader", client_reader_task(client, server->hub, server->options.clients));
  spawn_task(ex, "ws keep-alive", keep_alive_task(client, server->options));
}

std::optional<std::string_view> origin_of(const http::request<http::string_body>& req) {
  if (auto it = req.find(http::field::origin); it != req.end()) return it->value();
  return std::nullopt;
}

// Accepted or not, and who the client is.
OriginPolicy::Verdict origin_verdict(Server& server, const http::request<http::string_body>& req) {
  const auto origin = origin_of(req);
  if (!server.options.origins) return {.accepted = true, .kind = origin ? BusClientKind::page : BusClientKind::native};
  const auto verdict = server.options.origins->check(origin, local_clock_ms());
  if (verdict.first_refusal) {
    log_main()->warn(
        "⚠️ bus: connexion refusée depuis l'origine {} (page d'un autre site; à autoriser dans la "
        "fenêtre ou par --allow-origin)",
        *origin);
  }
  return verdict;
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
  const auto verdict = origin_verdict(*server, req);
  if (!verdict.accepted) {
    co_await refuse(stream, req, http::status::forbidden);
    co_return;
  }
  const std::uint64_t since_ms = utc_clock_ms();

  stream.expires_never();
  // Subscribed before the handshake answer goes out: a text sent once the
  // client sees its connection open must reach it.
  auto outlet = std::make_shared<Outlet>(
      server->delivery, stream.release_socket(), server->hub->subscribe(), running_time_pace(req.target()),
      peer_ec ? std::string() : peer.address().to_string() + ":" + std::to_string(peer.port()));
  auto client = std::make_shared<Client>(outlet, std::move(ticket));
  // Beast's own idle timeout and pings stay off: keep_alive_task pings and
  // closes a silent client itself.
  client->ws.set_option(websocket::stream_base::timeout{handshake_timeout, websocket::stream_base::none(), false});
  client->ws.read_message_max(ws_max_message);
  // Beast checks the version, key and upgrade headers and answers a refusal itself.
  co_await client->ws.async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) {
    outlet->release();
    co_return;
  }
  client->last_heard = Clock::now();
  if (const auto& clients = server->options.clients) {
    const auto origin = origin_of(req);
    client->listed = clients->add(verdict.kind, origin ? std::optional<std::string>(*origin) : std::nullopt,
                                  outlet->peer(), outlet, since_ms);
  }
  client_connected(client, server, co_await asio::this_coro::executor);
}

}  // namespace

std::expected<unsigned short, std::string> run_ws_server(const asio::any_io_executor& ex, std::shared_ptr<WsHub> hub,
                                                         const std::string& address, unsigned short port,
                                                         WsServerOptions options) {
  auto budget = options.budget ? options.budget : network_budget();
  auto gate = std::make_shared<ConnectionGate>(options.max_clients, std::move(budget));
  // One strand for every connection's reading and keep-alive; a text is
  // written by the delivery on whichever thread sent it.
  auto strand = asio::make_strand(ex);
  auto delivery = std::make_shared<Delivery>(strand);
  auto server =
      std::make_shared<Server>(Server{std::move(hub), std::move(options), std::move(gate), std::move(delivery)});
  auto bound = listen_tcp(
      strand, address, port, "bus", log_main(), admit_through(server->gate),
      [server](tcp::socket socket, ConnectionTicket ticket) {
        auto strand = socket.get_executor();
        spawn_task(strand, "ws client", handshake(std::move(socket), server, std::move(ticket)));
      },
      ConnectionExecutor::shared);
  if (bound) {
    server->hub->attach(server->delivery);
    return bound;
  }
  const std::string text = "failed to bind to address " + address + ":" + std::to_string(port) + ": " + bound.error();
  std::cerr << text << std::endl;
  log_main()->error("❌ {}", text);
  return std::unexpected(text);
}

}  // namespace parvolo
