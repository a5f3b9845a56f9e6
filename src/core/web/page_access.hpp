// What the page in the desktop window may do: which invocations reach the
// command table, the one opener operation and its address rule, and where the
// window may navigate.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace parvolo {

inline constexpr std::string_view opener_command = "plugin:shell|open";

// An http or https address on 127.0.0.1 or localhost with an explicit port.
bool opener_url_allowed(std::string_view url);

struct PageCall {
  enum class Kind { dispatch, open_url, refuse };
  Kind kind;
  // open_url: the address; refuse: the refusal text.
  std::string text;
};

// Program commands go to dispatch (which answers unknown names); the opener
// with an allowed "path" opens it; any other "plugin:" operation is refused
// with "Command <name> not allowed by ACL".
PageCall classify_page_call(std::string_view name, const nlohmann::json& args);

enum class Navigation { allow, open_externally, save, refuse };

// The window stays on its own scheme. A link the user followed to an http(s)
// address goes to the system browser instead; a file the page made itself (a
// blob of its own origin, such as an export) is saved where the user chooses;
// anything else is refused.
Navigation navigation_verdict(std::string_view uri, std::string_view own_scheme, bool user_initiated);

}  // namespace parvolo
