// Percent-decoding and the segment rules of request paths.
#include "core/web/static_path.hpp"

#include <optional>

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

constexpr std::string_view reserved_devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// COM0..COM9 and LPT0..LPT9, also with the superscript digits ¹ ² ³.
bool numbered_device(std::string_view stem) {
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!ascii_iequals(head, "COM") && !ascii_iequals(head, "LPT")) return false;
  const std::string_view digit = stem.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

// Names that Windows reads as something other than a file of the folder: a
// drive or a stream (":"), a device (CON, aux.html, COM1.txt), a name whose
// trailing dots and spaces it drops, an 8.3 short name (PROGRA~1), or
// characters it refuses or takes as wildcards. Refused everywhere, so one
// page folder answers the same on every system.
std::optional<std::string_view> foreign_name(std::string_view name) {
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return "control character";
    if (c == ':') return "drive or stream name";
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') return "character Windows refuses";
  }
  if (name.back() == '.' || name.back() == ' ') return "trailing dot or space";
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (const auto device : reserved_devices) {
    if (ascii_iequals(stem, device)) return "device name";
  }
  if (numbered_device(stem)) return "device name";
  for (std::size_t i = name.find('~'); i != std::string_view::npos; i = name.find('~', i + 1)) {
    if (i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') return "short name";
  }
  return std::nullopt;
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
    if (const auto why = foreign_name(segment)) return std::unexpected(*why);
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
