// listen_tcp: the one way the bridge's servers bind and accept. Sockets are
// close-on-exec (the web engine's helper processes must not inherit them), and
// each connection gets its own strand.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include <spdlog/logger.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace parvolo {

using AcceptHandler = std::function<void(boost::asio::ip::tcp::socket)>;

// Binds address:port and accepts until the process ends, handing each socket
// (on its own strand, no-delay set) to `on_accept`. Errors that concern one
// connection are skipped; others are logged to `log` and retried after 1 s.
// Returns the bound port or the system's error text.
std::expected<unsigned short, std::string> listen_tcp(const boost::asio::any_io_executor& ex,
                                                      const std::string& address, unsigned short port, const char* name,
                                                      spdlog::logger* log, AcceptHandler on_accept);

}  // namespace parvolo
