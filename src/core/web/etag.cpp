// Entity tags made from file times, and the weak and strong comparisons.
#include "core/web/etag.hpp"

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "core/web/http_text.hpp"

namespace parvolo {

namespace {

enum class Comparison { weak, strong };

bool listed(std::string_view list, std::string_view etag, Comparison how) {
  // Weak comparison drops the weakness marks; strong comparison finds no
  // match for a weak tag, which then keeps its "W/" and equals no strong one.
  auto opaque = [how](std::string_view tag) {
    tag = trim_ows(tag);
    if (how == Comparison::weak && tag.starts_with("W/")) tag.remove_prefix(2);
    return tag;
  };
  if (trim_ows(list) == "*") return true;
  const std::string_view mine = opaque(etag);
  if (mine.starts_with("W/")) return false;
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto comma = list.find(',', start);
    const auto item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!opaque(item).empty() && opaque(item) == mine) return true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace

std::string entity_tag(std::int64_t modified_ns, std::uint64_t size) {
  // Times before 1970 wrap around, as they always have in these tags.
  return fmt::format("\"{:x}-{:x}\"", static_cast<std::uint64_t>(modified_ns), size);
}

bool etag_listed(std::string_view if_none_match, std::string_view etag) {
  return listed(if_none_match, etag, Comparison::weak);
}

bool etag_listed_strongly(std::string_view if_match, std::string_view etag) {
  return listed(if_match, etag, Comparison::strong);
}

}  // namespace parvolo
