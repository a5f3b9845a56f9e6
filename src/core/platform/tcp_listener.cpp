// Binding and the accept loop shared by the bus and the static server.
#include "core/platform/tcp_listener.hpp"

#include <chrono>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/platform/close_on_exec.hpp"
#include "core/platform/runtime.hpp"

namespace parvolo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

bool concerns_one_connection(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_refused ||
         ec == asio::error::connection_reset;
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, spdlog::logger* log, AcceptHandler on_accept) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    boost::system::error_code ec;
    tcp::socket socket(asio::make_strand(ex));
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      if (concerns_one_connection(ec)) continue;
      // Out of descriptors, typically: pause instead of spinning.
      log->error("accept error: {}", ec.message());
      asio::steady_timer pause(ex, std::chrono::seconds(1));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    set_close_on_exec(socket.native_handle());
    socket.set_option(tcp::no_delay(true), ec);
    on_accept(std::move(socket));
  }
}

}  // namespace

std::expected<unsigned short, std::string> listen_tcp(const asio::any_io_executor& ex, const std::string& address,
                                                      unsigned short port, const char* name, spdlog::logger* log,
                                                      AcceptHandler on_accept) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return std::unexpected("invalid address " + address + ": " + ec.message());
  tcp::acceptor acceptor(ex);
  const tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_close_on_exec(acceptor.native_handle());
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  const auto bound = acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());
  spawn_task(ex, name, accept_loop(std::move(acceptor), log, std::move(on_accept)));
  return bound;
}

}  // namespace parvolo
