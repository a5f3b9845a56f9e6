// A raw HTTP/1.1 test client: sends the request bytes as given (so targets no
// ordinary client would send can be tried), reads to end of stream, with a deadline.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parvolo::test {

struct HttpReply {
  // 0 when the server closed without answering.
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // Every byte after the header block.
  std::string body;

  // The value of the first header of that name (any case), or "".
  std::string header(std::string_view name) const;
  bool has(std::string_view name) const;
};

// Sends `request` verbatim to 127.0.0.1:port and reads until the server closes.
HttpReply http_raw(unsigned short port, const std::string& request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

// One request with "Connection: close" and a Host header for 127.0.0.1:port.
HttpReply http_request(unsigned short port, std::string_view method, std::string_view target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace parvolo::test
