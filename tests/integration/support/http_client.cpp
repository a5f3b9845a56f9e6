// Raw HTTP client on Asio with a deadline.
#include "support/http_client.hpp"

#include <stdexcept>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

namespace parvolo::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 0x7F can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

HttpReply parse(const std::string& raw) {
  HttpReply r;
  const auto end = raw.find("\r\n\r\n");
  // An empty reply is no error and comes back with status 0; a partial header block throws below.
  if (raw.empty()) return r;
  if (end == std::string::npos) throw std::runtime_error("incomplete response: " + raw);
  const std::string head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  std::size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" is the shortest line accepted: 12 characters, with the code at offsets 9 to 11.
  if (status_line.size() < 12 || !status_line.starts_with("HTTP/1."))
    throw std::runtime_error("bad status: " + status_line);
  r.status = static_cast<unsigned>(std::stoul(status_line.substr(9, 3)));
  // line_end sits on the CRLF before the next header. The last header has none after it, because
  // head stops before the blank line, so the search gives npos and the loop ends once that header
  // is added.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    // line_end has already moved on, so skipping a line without a colon cannot loop forever.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return r;
}

}  // namespace

std::string HttpReply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return "";
}

bool HttpReply::has(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return true;
  }
  return false;
}

HttpReply http_raw(unsigned short port, const std::string& request, std::chrono::milliseconds timeout) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  asio::write(socket, asio::buffer(request));
  std::string raw;
  std::array<char, 8192> chunk;
  bool done = false;
  std::function<void()> read_more = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, std::size_t n) {
      raw.append(chunk.data(), n);
      // End of stream arrives as an error too; either way no further read is queued, and parse
      // judges what came.
      if (ec) {
        done = true;
        return;
      }
      read_more();
    });
  };
  // Queued before run_for, which returns at once when there is no work. Each read then queues the
  // next, so run_for lasts until an error or the timeout.
  read_more();
  io.run_for(timeout);
  if (!done) throw std::runtime_error("no end of response within the deadline; got: " + raw.substr(0, 200));
  return parse(raw);
}

HttpReply http_request(unsigned short port, std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  request.append("Host: 127.0.0.1:").append(std::to_string(port)).append("\r\n");
  for (const auto& [k, v] : headers) request.append(k).append(": ").append(v).append("\r\n");
  // http_raw finishes only when the stream ends; on a connection kept open it would wait out the
  // timeout and throw.
  request.append("Connection: close\r\n\r\n");
  return http_raw(port, request);
}

}  // namespace parvolo::test
