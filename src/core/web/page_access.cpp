// Access rules of the window's page.
#include "core/web/page_access.hpp"

#include <regex>

#include <fmt/format.h>

#include "core/protocol/ascii.hpp"

namespace parvolo {

// Decides what the page may do by plain text checks: a command is dispatched, opened as a URL or
// refused, and a navigation gets one of four verdicts. An opener command passes its address
// through the URL rule first. Nothing here keeps state beyond the compiled pattern.
bool opener_url_allowed(std::string_view url) {
  // After the port comes the end, a path, a query or a fragment: without that,
  // "http://localhost:1@example.com/" would match and open another host.
  static const std::regex pattern(R"(^https?://(?:127\.0\.0\.1|localhost):\d+(?:[/?#].*)?$)");
  return std::regex_match(url.begin(), url.end(), pattern);
}

PageCall classify_page_call(std::string_view name, const nlohmann::json& args) {
  const std::string refused = fmt::format("Command {} not allowed by ACL", name);
  if (name == opener_command) {
    const auto path = args.is_object() ? args.find("path") : args.end();
    if (!args.is_object() || path == args.end() || !path->is_string()) return {PageCall::Kind::refuse, refused};
    const auto& url = path->get_ref<const std::string&>();
    if (!opener_url_allowed(url)) return {PageCall::Kind::refuse, refused};
    return {PageCall::Kind::open_url, url};
  }
  // Must follow the opener test, since the opener's own name starts with this prefix too.
  if (name.starts_with("plugin:")) return {PageCall::Kind::refuse, refused};
  return {PageCall::Kind::dispatch, {}};
}

Navigation navigation_verdict(std::string_view uri, std::string_view own_scheme, bool user_initiated) {
  const auto on_own_scheme = [&](std::string_view u) {
    const auto colon = u.find(':');
    return colon != std::string_view::npos && colon == own_scheme.size() && ascii_istarts_with(u, own_scheme);
  };
  if (on_own_scheme(uri)) return Navigation::allow;
  // Drops the five characters of "blob:" to test the origin inside.
  if (ascii_istarts_with(uri, "blob:") && on_own_scheme(uri.substr(5))) return Navigation::save;
  if (user_initiated && (ascii_istarts_with(uri, "http://") || ascii_istarts_with(uri, "https://"))) {
    return Navigation::open_externally;
  }
  return Navigation::refuse;
}

}  // namespace parvolo
