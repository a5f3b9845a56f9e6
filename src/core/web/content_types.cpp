// Extension to content type table.
#include "core/web/content_types.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/protocol/ascii.hpp"

namespace parvolo {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> types{{
      {"html", "text/html"},  {"htm", "text/html"},         {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},    {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"png", "image/png"},   {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
      {"webp", "image/webp"}, {"ico", "image/x-icon"},      {"woff", "font/woff"},       {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},    {"otf", "font/otf"},          {"txt", "text/plain"},       {"wasm", "application/wasm"},
  }};
  // The search for a dot is confined to the last path segment, so "v1.2/readme" has no extension
  // rather than "2/readme".
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = name.substr(dot + 1);
  // Only the text after the last dot is compared, ignoring ASCII case: "app.min.JS" matches js. A
  // name ending in a dot has an empty extension, which equals no entry.
  for (const auto& [e, type] : types) {
    if (ascii_iequals(ext, e)) return type;
  }
  return "application/octet-stream";
}

// Adds the charset to what content_type_for finds. JSON and SVG are text too but lack the "text/"
// prefix, so they are named one by one: "logo.svg" gives "image/svg+xml; charset=utf-8", while
// "logo.png" stays "image/png".
std::string served_content_type(std::string_view name) {
  const std::string_view type = content_type_for(name);
  const bool text = type.starts_with("text/") || type == "application/json" || type == "image/svg+xml" ||
                    type == "application/manifest+json";
  return text ? fmt::format("{}; charset=utf-8", type) : std::string(type);
}

}  // namespace parvolo
