// RFC 9112 rules on plain text.
#include "core/web/request_rules.hpp"

#include <algorithm>

#include "core/protocol/ascii.hpp"

namespace parvolo {
namespace {

// Checks the parts of an HTTP request as plain text, without state or I/O. The small character
// tests feed the host rules, and the host check in turn guards the splitting of absolute targets.
// The other rules each turn a piece of the request into a status code for its refusal.
bool is_hex(char c) { return is_ascii_digit(c) || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'f'); }

bool is_alpha(char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; }

bool is_unreserved_or_sub_delim(char c) {
  return is_alpha(c) || is_ascii_digit(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// reg-name and IPv4address: unreserved, sub-delims and "%" HEXDIG HEXDIG.
bool valid_reg_name(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      // Both digits must exist: "%41" passes, while "%4" ends too early.
      if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
      i += 2;
    } else if (!is_unreserved_or_sub_delim(s[i])) {
      return false;
    }
  }
  return true;
}

// IPv6address or IPvFuture between the brackets; the characters only, the
// address itself is never used.
bool valid_ip_literal(std::string_view s) {
  if (s.empty()) return false;
  if (ascii_lower(s.front()) == 'v') {
    const auto dot = s.find('.');
    // At least one hex digit must stand between "v" and the dot, and something must follow it:
    // "v1.a" passes, "v.a" and "v1." do not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
    if (!std::all_of(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(dot), is_hex)) return false;
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(dot) + 1, s.end(),
                       [](char c) { return c == ':' || is_unreserved_or_sub_delim(c); });
  }
  return s.find(':') != std::string_view::npos &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Refusal version_refusal(std::string_view request_line) {
  while (request_line.ends_with('\r') || request_line.ends_with('\n')) request_line.remove_suffix(1);
  // The version is whatever follows the last space, so spaces inside the target do not matter
  // here.
  const auto space = request_line.rfind(' ');
  if (space == std::string_view::npos) return 400;
  const auto version = request_line.substr(space + 1);
  const bool well_formed = version.size() == 8 && version.starts_with("HTTP/") && is_ascii_digit(version[5]) &&
                           version[6] == '.' && is_ascii_digit(version[7]);
  // "HTTP/2.0" gives 505, "HTTP/1.2" and "HTTP/x" give 400.
  return well_formed && version[5] != '1' ? 505 : 400;
}

Refusal transfer_encoding_refusal(std::string_view codings, unsigned version, bool has_content_length) {
  if (version < 11 || has_content_length) return 400;
  std::size_t chunked = 0;
  std::size_t others = 0;
  std::string_view last;
  // Empty list elements do not count (RFC 9110 5.6.1).
  for (std::size_t start = 0; start <= codings.size();) {
    // Without a further comma this is the end of the text, and start then moves past it and ends
    // the loop. For "gzip, chunked" start runs 0, 5, 14.
    const auto comma = std::min(codings.find(',', start), codings.size());
    // A coding may carry parameters: "gzip;q=1" names gzip.
    auto coding = trim_ows(codings.substr(start, comma - start));
    coding = trim_ows(coding.substr(0, coding.find(';')));
    if (!coding.empty()) {
      (ascii_iequals(coding, "chunked") ? chunked : others) += 1;
      last = coding;
    }
    start = comma + 1;
  }
  // "chunked, gzip" and an empty list both give 400. "gzip, chunked" passes here and gives 501
  // below, "chunked" alone gives 0.
  if (chunked != 1 || !ascii_iequals(last, "chunked")) return 400;
  return others > 0 ? 501 : 0;
}

// Cuts off the port, checks the name or literal by its own rule, then requires digits only in the
// port. An empty host and an empty port both pass, so a caller that needs a name must test for it
// first.
bool valid_host(std::string_view host) {
  std::string_view port;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos || !valid_ip_literal(host.substr(1, close - 1))) return false;
    const auto rest = host.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // Split at the first colon: an unbracketed "::1" leaves ":1" as the port, which fails the
    // digit test.
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) port = host.substr(colon + 1);
    if (!valid_reg_name(host.substr(0, colon))) return false;
  }
  return std::all_of(port.begin(), port.end(), is_ascii_digit);
}

std::optional<AbsoluteTarget> split_absolute_target(std::string_view target) {
  constexpr std::string_view scheme = "http://";
  if (!ascii_istarts_with(target, scheme)) return std::nullopt;
  const auto rest = target.substr(scheme.size());
  const auto end = std::min(rest.find_first_of("/?"), rest.size());
  const auto authority = rest.substr(0, end);
  // An http URI never has an empty host (RFC 9110 4.2.1); user information is
  // refused by the host rule ("@").
  if (authority.empty() || authority.starts_with(':') || !valid_host(authority)) return std::nullopt;
  std::string origin_form(rest.substr(end));
  if (!origin_form.starts_with('/')) origin_form.insert(0, "/");
  return AbsoluteTarget{std::string(authority), std::move(origin_form)};
}

Refusal header_limit_refusal(std::string_view received, std::size_t header_limit) {
  // A line feed within the limit means the request line was complete, so the fields were too long.
  return received.substr(0, header_limit).find('\n') == std::string_view::npos ? 414 : 431;
}

}  // namespace parvolo
