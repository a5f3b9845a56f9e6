// "bytes=first-last" and "bytes=-suffix", one range at a time.
#include "core/web/byte_ranges.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/protocol/ascii.hpp"
#include "core/web/http_text.hpp"

namespace parvolo {
namespace {

// Saturates instead of overflowing: a huge position is still a position.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so the product never wraps. Once value sits at the
    // maximum, further digits keep it there, while a later non-digit still rejects the whole text.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace

// Two outcomes stay apart: text that cannot be read as one range, or whose end comes before its
// start, returns the default (whole), while a well-formed range that covers no byte of the file is
// unsatisfiable.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
  header = trim_ows(header);
  const auto eq = header.find('=');
  if (eq == std::string_view::npos || !ascii_iequals(trim_ows(header.substr(0, eq)), "bytes")) return {};
  const std::string_view spec = trim_ows(header.substr(eq + 1));
  if (spec.find(',') != std::string_view::npos) return {};
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view first_text = trim_ows(spec.substr(0, dash));
  const std::string_view last_text = trim_ows(spec.substr(dash + 1));

  ByteRange r;
  if (first_text.empty()) {
    // Suffix: the last N bytes.
    const auto n = parse_digits(last_text);
    if (!n) return {};
    if (*n == 0 || size == 0) return {ByteRange::Kind::unsatisfiable};
    // With size 200, a suffix of 50 gives 150 to 199, and a suffix of 500 gives 0 to 199, still
    // marked partial.
    r.first = *n >= size ? 0 : size - *n;
    r.last = size - 1;
  } else {
    const auto first = parse_digits(first_text);
    if (!first) return {};
    std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    if (!last_text.empty()) {
      const auto parsed = parse_digits(last_text);
      if (!parsed || *parsed < *first) return {};
      last = *parsed;
    }
    // This also catches size 0, so the size - 1 below cannot wrap. With size 200, "bytes=150-999"
    // is cut to 150 to 199 and "bytes=200-" is unsatisfiable.
    if (*first >= size) return {ByteRange::Kind::unsatisfiable};
    r.first = *first;
    r.last = std::min(last, size - 1);
  }
  r.kind = ByteRange::Kind::partial;
  return r;
}

}  // namespace parvolo
