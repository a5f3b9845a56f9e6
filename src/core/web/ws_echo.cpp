// The echo connection on Beast's WebSocket stream.
#include "core/web/ws_echo.hpp"

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace parvolo {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::use_awaitable;

constexpr std::size_t max_echo_message = std::size_t{1024} * 1024;

// Beast 1.74 answers a peer's close by itself with the code alone
// (read_some_op writes `close_reason(code_)`), and offers no hook to add the
// reason. This layer under the WebSocket stream puts the peer's reason back
// into that one answer: after the peer's close it turns the bare close frame
// Beast writes (FIN + close, 2-byte payload: the code) into code + reason.
class CloseReasonEcho {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  explicit CloseReasonEcho(beast::tcp_stream stream) : next_(std::move(stream)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  beast::tcp_stream& next_layer() noexcept { return next_; }

  // The peer's close reason, seen by the stream's control callback before
  // Beast writes its answer.
  void peer_closed(std::string_view reason) { reason_ = std::string(reason); }

  template <class MutableBuffers, class ReadHandler>
  auto async_read_some(const MutableBuffers& buffers, ReadHandler&& handler) {
    return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  template <class ConstBuffers, class WriteHandler>
  auto async_write_some(const ConstBuffers& buffers, WriteHandler&& handler) {
    // Asio 1.74's async_compose takes the handler by lvalue reference.
    return asio::async_compose<WriteHandler, void(beast::error_code, std::size_t)>(
        WriteOp<ConstBuffers>{*this, buffers}, handler, next_);
  }

 private:
  static constexpr std::size_t bare_close_size = 4;

  template <class ConstBuffers>
  struct WriteOp {
    CloseReasonEcho& layer;
    ConstBuffers buffers;
    bool replaced = false;

    template <class Self>
    void operator()(Self& self) {
      if (layer.reason_ && beast::buffer_bytes(buffers) == bare_close_size) {
        std::string frame = beast::buffers_to_string(buffers);
        if (static_cast<unsigned char>(frame[0]) == 0x88 && frame[1] == 0x02) {
          frame[1] = static_cast<char>(2 + layer.reason_->size());  // at most 125: Beast checked the peer's frame
          layer.frame_ = frame + *layer.reason_;
          layer.reason_.reset();
          replaced = true;
          asio::async_write(layer.next_, asio::buffer(layer.frame_), std::move(self));
          return;
        }
      }
      layer.next_.async_write_some(buffers, std::move(self));
    }

    template <class Self>
    void operator()(Self& self, beast::error_code ec, std::size_t n) {
      // Beast counts the bytes it handed over.
      self.complete(ec, replaced && !ec ? bare_close_size : n);
    }
  };

  beast::tcp_stream next_;
  std::optional<std::string> reason_;
  std::string frame_;
};

template <class TeardownHandler>
void async_teardown(beast::role_type role, CloseReasonEcho& layer, TeardownHandler&& handler) {
  using websocket::async_teardown;
  async_teardown(role, layer.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace

asio::awaitable<void> ws_echo(beast::tcp_stream stream, HttpRequest req,
                              std::function<void(beast::http::response_header<>&)> decorate) {
  websocket::stream<CloseReasonEcho> ws(std::move(stream));
  ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws.set_option(websocket::stream_base::decorator(
      [decorate = std::move(decorate)](websocket::response_type& res) { decorate(res); }));
  ws.read_message_max(max_echo_message);
  ws.control_callback([&ws](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close) ws.next_layer().peer_closed(payload);
  });
  beast::error_code ec;
  co_await ws.async_accept(req, asio::redirect_error(use_awaitable, ec));
  if (ec) co_return;
  beast::flat_buffer buffer;
  for (;;) {
    co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;
    if (ws.got_text()) {
      std::string reply = "echo:" + beast::buffers_to_string(buffer.data());
      ws.text(true);
      co_await ws.async_write(asio::buffer(reply), asio::redirect_error(use_awaitable, ec));
    } else {
      ws.binary(true);
      co_await ws.async_write(buffer.data(), asio::redirect_error(use_awaitable, ec));
    }
    if (ec) co_return;
    buffer.consume(buffer.size());
  }
}

}  // namespace parvolo
