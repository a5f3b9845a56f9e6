// The bus endpoint: a WebSocket server on which every client text is relayed
// through the hub to every client, the sender included.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

namespace parvolo {

class WsHub;
class OriginPolicy;
class ConnectionGate;
class BusClients;

inline constexpr unsigned short ws_default_port = 21000;
// Larger client messages close the connection with 1009.
inline constexpr std::size_t ws_max_message = std::size_t{256} * 1024;

inline constexpr std::size_t ws_default_max_clients = 1000;

struct WsServerOptions {
  // Which pages may connect; null: every origin (in-process tests).
  std::shared_ptr<OriginPolicy> origins;
  // Where each open connection is listed; null: nowhere.
  std::shared_ptr<BusClients> clients;
  // Connections, handshakes included, beyond which new ones get 503 at once.
  std::size_t max_clients = ws_default_max_clients;
  // Drawn from with each client too; null: the process's network budget.
  std::shared_ptr<ConnectionGate> budget;
  // Every client is pinged this often and closed when it has sent nothing,
  // not even a pong, for `answer_within`.
  std::chrono::milliseconds ping_every = std::chrono::seconds(15);
  std::chrono::milliseconds answer_within = std::chrono::seconds(45);
};

// Binds address:port and accepts for the rest of the run. Every connection
// is read on one strand of `ex` (a thread of its own serves it best); a text
// is written to the clients on the thread that sent it to the hub. Returns
// the bound port, or the bind failure (also written to standard error and the log).
std::expected<unsigned short, std::string> run_ws_server(const boost::asio::any_io_executor& ex,
                                                         std::shared_ptr<WsHub> hub,
                                                         const std::string& address = "0.0.0.0",
                                                         unsigned short port = ws_default_port,
                                                         WsServerOptions options = {});

}  // namespace parvolo
