// Control endpoint on Boost.Beast.
#include "bridge/control_server.hpp"

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/tcp_listener.hpp"
#include "core/web/http_places.hpp"
#include "core/web/http_request.hpp"
#include "core/web/static_files_beast.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Request = HttpRequest;
using Response = http::response<http::string_body>;

// Bodies are capped at 1024 * 1024 = 1,048,576 bytes; session() gives this limit to the connection
// reader.
constexpr RequestLimits limits{.body_bytes = std::size_t{1024} * 1024};
// The trailing slash is part of the match: "/invoke/serve_start" names serve_start, while
// "/invoke" alone falls through to the page lookup.
constexpr std::string_view invoke_prefix = "/invoke/";

// Shared by all sessions through a shared_ptr. The two references are not owned, so the loop and
// the Managed must outlive every session.
struct Endpoint {
  asio::io_context& main_loop;
  Managed& managed;
  ControlOptions options;

  // Only this endpoint's own loopback names: blocks DNS rebinding.
  bool host_allowed(beast::string_view host) const {
    // The comparison includes the port, so options.port has to be the bound one. A missing Host
    // header reads as empty and is refused.
    return host == fmt::format("127.0.0.1:{}", options.port) || host == fmt::format("localhost:{}", options.port);
  }

  // A page elsewhere may not drive the bridge through the user's browser.
  bool origin_allowed(const Request& req) const {
    auto it = req.find(http::field::origin);
    // Browsers omit Origin on plain same-origin GETs, and command-line clients send none, so
    // absence passes. A header that is present must match exactly; "null" is refused.
    if (it == req.end()) return true;
    const auto origin = it->value();
    return origin == fmt::format("http://127.0.0.1:{}", options.port) ||
           origin == fmt::format("http://localhost:{}", options.port);
  }
};

Response make_response(const Request& req, http::status status, std::string body,
                       std::string_view type = "application/json") {
  Response res{status, req.version()};
  res.set(http::field::server, "parvolo-bridge");
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  // Computes Content-Length from the body, so it has to follow the body assignment.
  res.prepare_payload();
  return res;
}

Response error_response(const Request& req, http::status status, std::string_view text) {
  const nlohmann::json body = {{"error", text}};
  // The text may hold bytes that are not valid UTF-8; the default handler would throw on them,
  // replace puts U+FFFD there instead.
  return make_response(req, status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Runs the command; a workers command's reply comes back on the main loop.
asio::awaitable<Response> invoke(Endpoint& ep, const Request& req, std::string name) {
  auto ex = co_await asio::this_coro::executor;
  std::optional<CommandResult> result;
  // Used as a wake-up signal, not a clock: it never expires, and only the cancel() below ends the
  // wait.
  asio::steady_timer done(ex, asio::steady_timer::time_point::max());
  dispatch_text(ep.managed, name, req.body(), [&](CommandResult r) {
    // Runs on the main loop (main-thread commands) or a worker: hand it over.
    asio::post(ep.main_loop, [&, r = std::move(r)]() mutable {
      // The result is stored before the cancel, so the woken coroutine finds it. These references
      // point into the coroutine's frame, which stays alive because the loop below does not end
      // without a result.
      result = std::move(r);
      done.cancel();
    });
  });
  // A cancelled wait completes with operation_aborted; redirect_error puts that in ec, where plain
  // use_awaitable would throw.
  beast::error_code ec;
  while (!result) co_await done.async_wait(asio::redirect_error(use_awaitable, ec));
  if (*result) co_return make_response(req, http::status::ok, result_text(**result));
  co_return error_response(req, http::status::bad_request, result->error());
}

asio::awaitable<Response> handle(Endpoint& ep, const Request& req) {
  // Both checks come before any routing, so neither commands nor pages are reachable without them.
  if (!ep.host_allowed(req[http::field::host]))
    co_return error_response(req, http::status::forbidden, "forbidden host");
  if (!ep.origin_allowed(req)) co_return error_response(req, http::status::forbidden, "forbidden origin");

  const std::string_view target = req.target();
  if (target.starts_with(invoke_prefix)) {
    if (req.method() != http::verb::post) {
      auto res = error_response(req, http::status::method_not_allowed, "use POST");
      res.set(http::field::allow, "POST");
      co_return res;
    }
    std::string name(target.substr(invoke_prefix.size()));
    co_return co_await invoke(ep, req, std::move(name));
  }
  if (target == "/api/bridge" && (req.method() == http::verb::get || req.method() == http::verb::head)) {
    // The page learns here which ports to use: the bus port comes from the options, the page
    // server's from the shared Application.
    const nlohmann::json info = {{"wsPort", ep.options.ws_port}, {"httpPort", ep.managed.app->http_port}};
    co_return make_response(req, http::status::ok, info.dump());
  }
  if (ep.options.pages && (req.method() == http::verb::get || req.method() == http::verb::head)) {
    // Built by hand because make_response would stamp no-store on the files.
    Response res{http::status::ok, req.version()};
    res.set(http::field::server, "parvolo-bridge");
    apply_static_reply(res, serve_static(*ep.options.pages, static_request_of(req)));
    co_return res;
  }
  // Also reached by other methods outside /invoke/, and by page requests when no bundle was
  // opened.
  co_return error_response(req, http::status::not_found, "not found");
}

asio::awaitable<void> session(std::shared_ptr<Endpoint> ep_owner, tcp::socket socket,
                              std::shared_ptr<HttpPlace> place) {
  // Valid for the whole coroutine, since ep_owner sits in its frame.
  Endpoint& ep = *ep_owner;
  HttpConnection connection(std::move(socket), limits, std::move(place));
  // One request at a time: the next is read only after the reply is written. An empty read or a
  // failed write ends the session.
  while (auto req = co_await connection.read()) {
    Response res = co_await handle(ep, *req);
    if (!co_await connection.write(res)) break;
  }
}

}  // namespace

std::expected<unsigned short, std::string> start_control_server(asio::io_context& main_loop, Managed& managed,
                                                                ControlOptions options) {
  auto ep = std::make_shared<Endpoint>(Endpoint{main_loop, managed, options});
  // Its own small cap, outside the network budget: the descriptors it needs
  // are in the reserve, so a flood on the bus or the pages never locks it out.
  // Every client is on this computer: no share by address; idle keep-alive
  // connections (a browser keeps six per host) give their places up.
  auto places =
      std::make_shared<HttpPlaces>(std::make_shared<ConnectionGate>(control_max_connections), control_max_connections);
  auto bound = listen_tcp(
      main_loop.get_executor(), "127.0.0.1", options.port, "control endpoint", log_main(),
      [places](const asio::ip::address& remote) { return places->admit(remote.to_string()); },
      [ep](tcp::socket socket, ConnectionTicket ticket) {
        // Taken before the move below: the order in which arguments are evaluated is unspecified,
        // so the socket could already be empty.
        auto strand = socket.get_executor();
        spawn_task(strand, "control session", session(ep, std::move(socket), place_of(ticket)));
      });
  if (!bound) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", options.port, bound.error()));
  // With port 0 the system picks one, and the host and origin checks would otherwise compare
  // against 0. Sessions run on main_loop, which main() starts only after this returns.
  ep->options.port = *bound;
  return *bound;
}

}  // namespace parvolo
