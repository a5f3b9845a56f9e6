// Beast glue for the file service. Include only from the .cpp files of the
// HTTP servers: it pulls in Beast's HTTP headers.
#pragma once

#include <boost/beast/http.hpp>

#include "core/web/static_files.hpp"

namespace parvolo {

template <class Fields>
StaticRequest static_request_of(const boost::beast::http::request<boost::beast::http::string_body, Fields>& req) {
  namespace http = boost::beast::http;
  return StaticRequest{.method = req.method_string(),
                       .target = req.target(),
                       .if_none_match = req[http::field::if_none_match],
                       .if_modified_since = req[http::field::if_modified_since],
                       .range = req[http::field::range],
                       .if_range = req[http::field::if_range]};
}

// Status, headers and body of the reply; the caller adds its own headers.
inline void apply_static_reply(boost::beast::http::response<boost::beast::http::string_body>& res,
                               StaticReply&& reply) {
  namespace http = boost::beast::http;
  res.result(reply.status);
  for (auto& [name, value] : reply.headers) res.set(name, value);
  res.body() = std::move(reply.body);
  if (reply.content_length) {
    res.content_length(*reply.content_length);
  } else {
    res.erase(http::field::content_length);
  }
}

}  // namespace parvolo
