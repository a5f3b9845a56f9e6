// Request target to path inside the static folder: what a request may name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace parvolo {

// A request path that passed every check: decoded segments, none empty and
// none beginning with a dot, free of NUL, backslash and "/", valid UTF-8.
struct RequestPath {
  std::vector<std::string> segments;
  // "/" and "/assets/" name folders as folders.
  bool trailing_slash = false;
};

// Takes the path of an origin-form target (query dropped), percent-decodes it
// once and checks it. The error says why the request is refused (400).
std::expected<RequestPath, std::string_view> parse_request_path(std::string_view target);

}  // namespace parvolo
