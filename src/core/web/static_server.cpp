// The static server on Boost.Beast: routes, cross-origin headers and WsEcho.
#include "core/web/static_server.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "core/platform/logging.hpp"
#include "core/platform/runtime.hpp"
#include "core/platform/tcp_listener.hpp"
#include "core/protocol/ascii.hpp"
#include "core/web/http_places.hpp"
#include "core/web/http_request.hpp"
#include "core/web/static_files_beast.hpp"
#include "core/web/ws_echo.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Request = HttpRequest;
using Response = http::response<SharedBytesBody>;

// The server only reads bodies to skip them. Timings: see RequestLimits.
constexpr RequestLimits limits{.body_bytes = std::size_t{64} * 1024};
constexpr std::string_view preflight_max_age = "3600";

Response text_response(const Request& req, http::status status, std::string body) {
  Response res{status, req.version()};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = SharedBytes::of(std::move(body));
  res.prepare_payload();
  return res;
}

// Any origin, any method, any header, credentials included: the origin is
// echoed because a wildcard is not valid with credentials, and the exposed
// headers are listed by name for the same reason.
template <class Fields>
void allow_origin(std::string_view origin, http::header<false, Fields>& res) {
  res.set(http::field::vary, "Origin");
  if (origin.empty()) return;
  res.set(http::field::access_control_allow_origin, origin);
  res.set(http::field::access_control_allow_credentials, "true");
  std::string exposed;
  for (const auto& f : res) {
    if (!exposed.empty()) exposed += ", ";
    exposed.append(f.name_string());
  }
  res.set(http::field::access_control_expose_headers, exposed);
}

bool is_preflight(const Request& req) {
  return req.method() == http::verb::options && !req[http::field::origin].empty() &&
         !req[http::field::access_control_request_method].empty();
}

Response preflight(const Request& req) {
  Response res{http::status::ok, req.version()};
  res.set(http::field::access_control_allow_origin, req[http::field::origin]);
  res.set(http::field::access_control_allow_credentials, "true");
  res.set(http::field::access_control_allow_methods, req[http::field::access_control_request_method]);
  if (const auto headers = req[http::field::access_control_request_headers]; !headers.empty()) {
    res.set(http::field::access_control_allow_headers, headers);
  }
  res.set(http::field::access_control_max_age, preflight_max_age);
  res.set(http::field::vary, "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  res.prepare_payload();
  return res;
}

Response health(const Request& req) {
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    Response res = text_response(req, http::status::method_not_allowed, "Method Not Allowed\n");
    res.set(http::field::allow, "GET, HEAD");
    return res;
  }
  Response res = text_response(req, http::status::ok, "ok");
  res.set(http::field::cache_control, "no-store");
  if (req.method() == http::verb::head) res.body() = {};
  return res;
}

Response route(const StaticFolder& folder, const Request& req) {
  if (is_preflight(req)) return preflight(req);
  if (target_path(req.target()) == "/api/health") return health(req);
  if (target_path(req.target()) == "/ws")
    return text_response(req, http::status::bad_request, "WebSocket upgrade expected\n");
  Response res{http::status::ok, req.version()};
  apply_static_reply(res, serve_static(folder, static_request_of(req)));
  return res;
}

asio::awaitable<void> session(std::shared_ptr<const StaticFolder> folder, tcp::socket socket,
                              std::shared_ptr<HttpPlace> place) {
  HttpConnection connection(std::move(socket), limits, std::move(place));
  while (auto req = co_await connection.read()) {
    if (target_path(req->target()) == "/ws" && req->method() == http::verb::get && websocket::is_upgrade(*req)) {
      auto stream = std::move(connection).release();
      stream.expires_never();
      // Named, not made in the co_await expression: g++ 12 frees the
      // captures of a lambda made there twice.
      std::function<void(http::response_header<>&)> decorate =
          [origin = std::string((*req)[http::field::origin])](http::response_header<>& res) {
            allow_origin(origin, res);
          };
      co_await ws_echo(std::move(stream), std::move(*req), std::move(decorate));
      co_return;
    }
    Response res = route(*folder, *req);
    connection.prepare(res);
    // Last, so that every other header is listed as exposed.
    if (!is_preflight(*req)) allow_origin((*req)[http::field::origin], res);
    if (!co_await connection.write(res)) break;
  }
}

}  // namespace

std::expected<unsigned short, std::string> listen_static(const asio::any_io_executor& ex, StaticFolder folder,
                                                         const std::string& host, unsigned short port) {
  auto shared_folder = std::make_shared<const StaticFolder>(std::move(folder));
  // A connection may hold a page file open beside its socket: two
  // descriptors a place, from the page server's own budget.
  const std::size_t places = std::min(static_max_connections, page_budget()->cap() / 2);
  // A quarter of the places for one address, this computer's own included:
  // one machine on the venue network, or a local program, can never take
  // more, so three quarters always remain for the others. 64 of 256 is ten
  // browsers' worth (six connections to one server each), more than any
  // honest computer needs, and lets a load tool with 64 connections measure
  // the server. At least six, one browser's worth, when places are few.
  const std::size_t per_address = std::max(places / 4, std::min<std::size_t>(6, places));
  auto shared_places = std::make_shared<HttpPlaces>(
      std::make_shared<ConnectionGate>(static_max_connections, page_budget(), 2), per_address);
  auto bound = listen_tcp(
      ex, host, port, "static server", log_serve(),
      [shared_places](const asio::ip::address& remote) { return shared_places->admit(remote.to_string()); },
      [shared_folder](tcp::socket socket, ConnectionTicket ticket) {
        auto strand = socket.get_executor();
        spawn_task(strand, "static session", session(shared_folder, std::move(socket), place_of(ticket)));
      });
  if (!bound) return std::unexpected(fmt::format("bind {}:{} failed: {}", host, port, bound.error()));
  return bound;
}

}  // namespace parvolo
