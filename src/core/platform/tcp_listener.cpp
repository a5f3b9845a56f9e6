// Binding and the accept loop shared by the bus, the static server and the
// bridge's control endpoint.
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

// Binds synchronously, so that address and port errors reach the caller, then leaves a coroutine
// to accept on the socket. Each connection goes through admit: a ticket travels with its socket to
// on_accept, an empty one earns this fixed reply and a close. Counts of failures and refusals let
// one log line open a bad stretch and another close it. Content-Length is 20: 19 characters of
// text and the newline.
constexpr std::string_view busy_reply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n"
    "Retry-After: 5\r\nConnection: close\r\n\r\nService Unavailable\n";

// Past the cap nothing may wait: one write that cannot block, then close.
void refuse_busy(tcp::socket& socket) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  // A short or failed write is accepted, since the connection is closed next in either case.
  socket.write_some(asio::buffer(busy_reply), ec);
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

// With these errors the listener itself still works, so the loop accepts again without a pause or
// a log line.
bool concerns_one_connection(const boost::system::error_code& ec) {
  return ec == asio::error::connection_aborted || ec == asio::error::connection_refused ||
         ec == asio::error::connection_reset;
}

// The coroutine owns the acceptor but holds name and log as bare pointers, so both must outlive
// it.
asio::awaitable<void> accept_loop(tcp::acceptor acceptor, const char* name, spdlog::logger* log, Admit admit,
                                  AcceptHandler on_accept, ConnectionExecutor where) {
  auto ex = co_await asio::this_coro::executor;
  // Failures in a row: logged when the stretch begins and when it ends.
  std::uint64_t failures = 0;
  for (;;) {
    boost::system::error_code ec;
    // A socket's executor is fixed when it is built, so the choice comes before the accept. A
    // strand keeps one connection's handlers from overlapping when several threads run the
    // context.
    tcp::socket socket(where == ConnectionExecutor::own_strand ? asio::any_io_executor(asio::make_strand(ex)) : ex);
    co_await acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
    if (ec == asio::error::operation_aborted) co_return;
    if (ec) {
      if (concerns_one_connection(ec)) continue;
      // Out of descriptors, typically: pause instead of spinning.
      if (failures++ == 0) log->error("accept error: {}", ec.message());
      asio::steady_timer pause(ex, std::chrono::seconds(1));
      co_await pause.async_wait(asio::redirect_error(use_awaitable, ec));
      continue;
    }
    // Five failures in a row give one error line at the first, then this line with 5.
    if (failures > 0) {
      log->info("✅ {}: accept repris après {} échec(s)", name, failures);
      failures = 0;
    }
    set_close_on_exec(socket.native_handle());
    const auto remote = socket.remote_endpoint(ec);
    if (ec) continue;  // already gone
    auto entry = admit(remote.address());
    if (!entry.ticket) {
      if (entry.refused_in_a_row == 1) {
        log->warn("⚠️ {}: {} connexions, plafond atteint; les nouvelles sont refusées (503)", name, entry.held);
      }
      refuse_busy(socket);
      continue;
    }
    // An admitted entry still carries the refusals that preceded it: after three, the first has
    // logged the warning and this line reports 3.
    if (entry.refused_in_a_row > 0) {
      log->info("✅ {}: de nouveau des places; {} connexion(s) refusée(s) pendant la saturation", name,
                entry.refused_in_a_row);
    }
    socket.set_option(tcp::no_delay(true), ec);
    on_accept(std::move(socket), std::move(entry.ticket));
  }
}

}  // namespace

// The callable shares ownership of the gate, which therefore lives as long as the accept loop
// holds it.
Admit admit_through(std::shared_ptr<ConnectionGate> gate) {
  return [gate = std::move(gate)](const asio::ip::address&) { return gate->try_enter(); };
}

std::expected<unsigned short, std::string> listen_tcp(const asio::any_io_executor& ex, const std::string& address,
                                                      unsigned short port, const char* name, spdlog::logger* log,
                                                      Admit admit, AcceptHandler on_accept, ConnectionExecutor where) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) return std::unexpected("invalid address " + address + ": " + ec.message());
  tcp::acceptor acceptor(ex);
  const tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the earlier ones succeeded, so ec keeps the first error. Address reuse
  // has to be set before bind to count for it.
  if (!ec) set_close_on_exec(acceptor.native_handle());
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(ec.message());
  // For port 0 the system picks a free one, so the real number is read back, and before the
  // acceptor is moved away.
  const auto bound = acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());
  spawn_task(ex, name, accept_loop(std::move(acceptor), name, log, std::move(admit), std::move(on_accept), where));
  return bound;
}

}  // namespace parvolo
