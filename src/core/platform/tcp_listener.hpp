// listen_tcp: the one way the bridge's servers bind and accept. Sockets are
// close-on-exec (the web engine's helper processes must not inherit them), and
// each connection gets its own strand unless the server serializes them all.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/platform/descriptors.hpp"

namespace parvolo {

// The socket and its place in the server's gate, to be kept while it lives.
using AcceptHandler = std::function<void(boost::asio::ip::tcp::socket, ConnectionTicket)>;

// Gives a new connection from `remote` its place, or refuses it (null ticket).
using Admit = std::function<ConnectionGate::Entry(const boost::asio::ip::address& remote)>;

// Places from a gate, whoever asks.
Admit admit_through(std::shared_ptr<ConnectionGate> gate);

// Where accepted sockets run: each on a strand of its own, or all on the
// listener's executor (a server that serializes its connections itself).
enum class ConnectionExecutor { own_strand, shared };

// Binds address:port and accepts until the process ends, handing each socket
// (on its own strand unless told, no-delay set) to `on_accept`. A connection
// `admit` refuses is answered 503 and closed at once, without waiting on
// anything. Errors that concern one connection are skipped; others are retried
// after 1 s and logged to `log` once per stretch of failures.
// Returns the bound port or the system's error text.
std::expected<unsigned short, std::string> listen_tcp(const boost::asio::any_io_executor& ex,
                                                      const std::string& address, unsigned short port, const char* name,
                                                      spdlog::logger* log, Admit admit, AcceptHandler on_accept,
                                                      ConnectionExecutor where = ConnectionExecutor::own_strand);

}  // namespace parvolo
