// Percent-decoding and the segment rules of request paths.
#include "core/web/static_path.hpp"

#include "core/protocol/ascii.hpp"
#include "core/protocol/unicode.hpp"

namespace parvolo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<RequestPath, std::string_view> parse_request_path(std::string_view target) {
  const std::string_view raw = target_path(target);
  if (!raw.starts_with('/')) return std::unexpected("target is not an absolute path");

  RequestPath out;
  std::string segment;
  auto finish_segment = [&]() -> std::expected<void, std::string_view> {
    if (segment.empty()) return std::unexpected("empty segment");
    if (segment.front() == '.') return std::unexpected("segment begins with a dot");
    if (!valid_utf8(segment)) return std::unexpected("not UTF-8");
    out.segments.push_back(std::move(segment));
    segment.clear();
    return {};
  };

  for (std::size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '/') {
      if (auto done = finish_segment(); !done) return std::unexpected(done.error());
      continue;
    }
    if (c == '%') {
      if (i + 2 >= raw.size()) return std::unexpected("truncated escape");
      const int hi = hex_value(raw[i + 1]);
      const int lo = hex_value(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::unexpected("malformed escape");
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      if (c == '/') return std::unexpected("encoded slash");
    }
    if (c == '\0') return std::unexpected("NUL byte");
    if (c == '\\') return std::unexpected("backslash");
    segment.push_back(c);
  }
  if (segment.empty()) {
    out.trailing_slash = true;
  } else if (auto done = finish_segment(); !done) {
    return std::unexpected(done.error());
  }
  return out;
}

}  // namespace parvolo
