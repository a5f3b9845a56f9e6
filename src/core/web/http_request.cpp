// Reading a request through Beast's parser and the rules of request_rules.
#include "core/web/http_request.hpp"

#include <string>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "core/web/http_places.hpp"
#include "core/web/request_rules.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

// After a refusal, what the peer still sends is read and dropped for this
// long, or up to this much, before the socket closes: closing with unread
// bytes resets the connection, and a reset may erase the answer before the
// peer reads it (RFC 9112 9.6).
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_bytes = std::size_t{1024} * 1024;
constexpr std::size_t read_chunk = std::size_t{16} * 1024;

// Parse errors are answered; a peer that closed, reset or went silent is not.
bool answerable(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

Refusal parse_refusal(const beast::error_code& ec, const beast::flat_buffer& received) {
  if (ec == http::error::header_limit) {
    const auto data = received.data();
    return header_limit_refusal(std::string_view(static_cast<const char*>(data.data()), data.size()),
                                request_header_limit);
  }
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::bad_version) {
    const auto data = received.data();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    return version_refusal(text.substr(0, text.find('\n')));
  }
  return 400;
}

Refusal target_refusal(const HttpRequest& req) {
  const std::string_view target = req.target();
  if (target.starts_with('/')) return 0;
  if (target == "*") return req.method() == http::verb::options ? 0 : 400;
  return split_absolute_target(target) ? 0 : 400;
}

// RFC 9112 3.2, 3.2.2 and 6.1, in the order a reader meets them.
Refusal head_refusal(const HttpRequest& req) {
  if (req.count(http::field::transfer_encoding) > 0) {
    std::string codings;
    const auto [first, last] = req.equal_range(http::field::transfer_encoding);
    for (auto it = first; it != last; ++it) codings.append(it->value()).append(",");
    const bool has_length = req.count(http::field::content_length) > 0;
    if (const Refusal r = transfer_encoding_refusal(codings, req.version(), has_length)) return r;
  }
  const auto hosts = req.count(http::field::host);
  if (hosts > 1 || (hosts == 0 && req.version() == 11)) return 400;
  if (hosts == 1 && !valid_host(req[http::field::host])) return 400;
  return target_refusal(req);
}

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, const RequestLimits& limits,
                               std::shared_ptr<HttpPlace> place)
    : limits_(limits), stream_(std::make_shared<beast::tcp_stream>(std::move(socket))), place_(std::move(place)) {
  if (!place_) return;
  place_->on_taken_back([stream = std::weak_ptr(stream_), ex = stream_->get_executor()] {
    // On the connection's own strand, where its reads run.
    asio::post(ex, [stream] {
      if (auto s = stream.lock()) s->close();
    });
  });
}

asio::awaitable<std::optional<HttpRequest>> HttpConnection::read() {
  keep_alive_ = false;
  beast::error_code ec;
  // Waiting for a request to begin is idleness; once it began, its header
  // block has a deadline of its own.
  if (buffer_.size() == 0) {
    if (place_) place_->idle();
    stream_->expires_after(limits_.idle);
    const std::size_t n =
        co_await stream_->async_read_some(buffer_.prepare(read_chunk), asio::redirect_error(use_awaitable, ec));
    if (ec) co_return std::nullopt;
    buffer_.commit(n);
  }
  if (place_ && !place_->busy()) co_return std::nullopt;

  http::request_parser<http::string_body> parser;
  parser.header_limit(request_header_limit);
  parser.body_limit(limits_.body_bytes);
  stream_->expires_after(limits_.header);
  co_await http::async_read_header(*stream_, buffer_, parser, asio::redirect_error(use_awaitable, ec));
  Refusal refusal = 0;
  if (ec) {
    if (!answerable(ec)) co_return std::nullopt;
    refusal = parse_refusal(ec, buffer_);
  } else {
    refusal = head_refusal(parser.get());
  }
  if (!refusal && !parser.is_done()) {
    stream_->expires_after(limits_.body);
    co_await http::async_read(*stream_, buffer_, parser, asio::redirect_error(use_awaitable, ec));
    if (ec && !answerable(ec)) co_return std::nullopt;
    if (ec) refusal = parse_refusal(ec, buffer_);
  }
  if (refusal) {
    co_await refuse(refusal);
    co_return std::nullopt;
  }

  HttpRequest req = parser.release();
  // The authority of an absolute-form target replaces Host (RFC 9112 3.2.2).
  if (auto absolute = split_absolute_target(req.target())) {
    req.set(http::field::host, absolute->authority);
    req.target(absolute->origin_form);
  }
  keep_alive_ = req.keep_alive();
  co_return req;
}

asio::awaitable<void> HttpConnection::refuse(unsigned status) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = fmt::format("{}\n", std::string_view(http::obsolete_reason(static_cast<http::status>(status))));
  res.prepare_payload();
  keep_alive_ = false;
  co_await write(res);
  stream_->expires_after(linger_time);
  std::size_t dropped = 0;
  beast::error_code ec;
  while (dropped < linger_bytes && !ec) {
    buffer_.consume(buffer_.size());
    dropped += co_await stream_->async_read_some(buffer_.prepare(read_chunk), asio::redirect_error(use_awaitable, ec));
  }
}

void HttpConnection::close_sending() {
  beast::error_code ignored;
  stream_->socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace parvolo
