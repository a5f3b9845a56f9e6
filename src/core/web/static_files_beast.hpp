// Beast glue for the file service. Include only from the .cpp files of the
// HTTP servers: it pulls in Beast's HTTP headers.
#pragma once

#include <boost/beast/http.hpp>
#include <boost/optional.hpp>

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
                       .if_range = req[http::field::if_range],
                       .if_match = req[http::field::if_match],
                       .if_unmodified_since = req[http::field::if_unmodified_since]};
}

// A response body that keeps shared bytes alive until they are written, so a
// file held in memory is sent straight from there. Outgoing only.
struct SharedBytesBody {
  using value_type = SharedBytes;

  static std::uint64_t size(const value_type& body) { return body.view.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      return {{const_buffers_type(body_.view.data(), body_.view.size()), false}};
    }

   private:
    const value_type& body_;
  };
};

// Status, headers and body of the reply; the caller adds its own headers.
template <class Body>
void apply_static_reply(boost::beast::http::response<Body>& res, StaticReply&& reply) {
  namespace http = boost::beast::http;
  res.result(reply.status);
  for (auto& [name, value] : reply.headers) res.set(name, value);
  if constexpr (std::is_same_v<Body, SharedBytesBody>) {
    res.body() = std::move(reply.body);
  } else {
    res.body().assign(reply.body.view);
  }
  if (reply.content_length) {
    res.content_length(*reply.content_length);
  } else {
    res.erase(http::field::content_length);
  }
}

}  // namespace parvolo
