// The bus endpoint: a WebSocket server on which every client text is relayed
// through the hub to every client, the sender included.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

namespace parvolo {

class WsHub;

inline constexpr unsigned short ws_default_port = 21000;
// Larger client messages close the connection with 1009.
inline constexpr std::size_t ws_max_message = 256 * 1024;

// Binds address:port and accepts for the rest of the run. Returns the bound
// port, or the bind failure (also written to standard error).
std::expected<unsigned short, std::string> run_ws_server(const boost::asio::any_io_executor& ex,
                                                         std::shared_ptr<WsHub> hub,
                                                         const std::string& address = "0.0.0.0",
                                                         unsigned short port = ws_default_port);

}  // namespace parvolo
