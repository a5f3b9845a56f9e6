// The HTTP/1.1 message rules that Beast's parser leaves to its user (RFC 9112:
// protocol version, Transfer-Encoding, Host, absolute-form targets), as
// verdicts on plain text, so the HTTP servers apply them the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvolo {

// Status codes of refused requests; 0 means the rule holds.
using Refusal = unsigned;

// For a request line whose version Beast refused (it reads HTTP/1.0 and 1.1
// only): 505 when the line ends in a well-formed version of another major
// version, which this server does not speak (RFC 9110 15.6.6); 400 for a
// malformed line or another 1.x, which no RFC defines.
Refusal version_refusal(std::string_view request_line);

// The Transfer-Encoding codings, every field line joined with commas. The body
// length is known only when chunked is the last coding, applied once (else
// 400); codings before it are not implemented here (501). HTTP/1.0 has no
// transfer codings and Content-Length beside them is ambiguous (400).
Refusal transfer_encoding_refusal(std::string_view codings, unsigned version, bool has_content_length);

// uri-host [ ":" port ] (RFC 3986): a bracketed IP literal, or a registered
// name / IPv4 address of unreserved, sub-delimiter and %XX characters.
bool valid_host(std::string_view host);

// "http://authority/path?query" split into the authority that replaces Host
// and the origin-form target; nothing when the target is not in absolute form
// for http or its authority is not a valid host.
struct AbsoluteTarget {
  std::string authority;
  std::string origin_form;
};
std::optional<AbsoluteTarget> split_absolute_target(std::string_view target);

// 414 when the request line itself did not end within the header limit, 431
// when the field lines that follow it did not.
Refusal header_limit_refusal(std::string_view received, std::size_t header_limit);

}  // namespace parvolo
