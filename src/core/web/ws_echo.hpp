// WsEcho, the "/ws" connection of the static server: texts come back as
// "echo:" + text, binaries unchanged, pings answered, and a close answered
// with the same code and reason. Include only from the static server's .cpp.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>

#include "core/web/http_request.hpp"

namespace parvolo {

// Accepts the upgrade `req` read on `stream`, lets `decorate` add its headers
// to the handshake answer, and echoes until either side closes.
boost::asio::awaitable<void> ws_echo(boost::beast::tcp_stream stream, HttpRequest req,
                                     std::function<void(boost::beast::http::response_header<>&)> decorate);

}  // namespace parvolo
