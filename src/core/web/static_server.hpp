// The static HTTP server: the page files of one folder, "/api/health" and the
// "/ws" echo, every route under the open cross-origin policy.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/web/static_files.hpp"

namespace parvolo {

// Connections (requests in progress or kept alive) one server holds at most;
// fewer when the page server's descriptor budget is smaller. When they are
// full, the connection idle for longest gives its place to a newcomer.
inline constexpr std::size_t static_max_connections = 256;

// Binds host:port and serves on `ex` for the rest of the run. Returns the
// bound port, or "bind <host>:<port> failed: <system error>".
std::expected<unsigned short, std::string> listen_static(const boost::asio::any_io_executor& ex, StaticFolder folder,
                                                         const std::string& host, unsigned short port);

}  // namespace parvolo
