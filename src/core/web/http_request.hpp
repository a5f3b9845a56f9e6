// The one way the HTTP servers (the page server and the bridge's control
// endpoint) read requests and send answers on a connection: Beast's parser
// plus the message rules it leaves to its user; a refused request gets the
// status that says why, then the connection closes; every answer carries Date.
// Include only from the servers' .cpp files: it pulls in Beast's HTTP headers.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "core/web/http_date.hpp"

namespace parvolo {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;

struct RequestLimits {
  std::size_t body_bytes = 0;
  // Silence allowed before a request, the first included. A page load's
  // requests (the page, then its scripts, styles and images) and the
  // operator's commands come in bursts well within 5 s, so they reuse their
  // connections; a tab left open gives its places back after 5 s (and sooner
  // when they are needed: see HttpPlaces).
  std::chrono::steady_clock::duration idle = std::chrono::seconds(5);
  // From a request's first byte to the end of its header block, and then for
  // its body: a browser sends its headers in one packet, so 10 s is generous
  // on any link, and bounds how long a slow sender holds a place that cannot
  // be taken back.
  std::chrono::steady_clock::duration header = std::chrono::seconds(10);
  std::chrono::steady_clock::duration body = std::chrono::seconds(10);
  // For writing one answer.
  std::chrono::steady_clock::duration write = std::chrono::seconds(30);
};

// Header block (request line included) beyond which a request is refused.
inline constexpr std::size_t request_header_limit = std::size_t{8} * 1024;

class HttpPlace;

class HttpConnection {
 public:
  // `place`, when given, is told when the connection waits for a request (it
  // may then be closed to make room) and when a request begins.
  HttpConnection(boost::asio::ip::tcp::socket socket, const RequestLimits& limits,
                 std::shared_ptr<HttpPlace> place = nullptr);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // The next request, its target in origin form and its Host the authority it
  // is for. Nothing when the connection is over: the peer closed or stayed
  // silent, or its request was refused (answered, then closed).
  boost::asio::awaitable<std::optional<HttpRequest>> read();

  // Date and the keep-alive of the request last read; write() adds them, a
  // server that lists the answer's headers calls this first.
  template <class Body>
  void prepare(boost::beast::http::response<Body>& res) const {
    res.set(boost::beast::http::field::date, http_date(std::time(nullptr)));
    res.keep_alive(keep_alive_);
  }

  // Sends an answer to the request last read. False when the connection is over.
  template <class Body>
  boost::asio::awaitable<bool> write(boost::beast::http::response<Body>& res) {
    namespace http = boost::beast::http;
    prepare(res);
    boost::beast::error_code ec;
    stream_->expires_after(limits_.write);
    co_await http::async_write(*stream_, res, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return false;
    if (!res.keep_alive()) {
      close_sending();
      co_return false;
    }
    co_return true;
  }

  // For a protocol upgrade: the stream leaves the connection.
  boost::beast::tcp_stream release() && { return std::move(*stream_); }

 private:
  boost::asio::awaitable<void> refuse(unsigned status);
  void close_sending();

  RequestLimits limits_;
  // Shared with the place's closer, which may outlive the connection.
  std::shared_ptr<boost::beast::tcp_stream> stream_;
  std::shared_ptr<HttpPlace> place_;
  boost::beast::flat_buffer buffer_;
  bool keep_alive_ = false;
};

}  // namespace parvolo
