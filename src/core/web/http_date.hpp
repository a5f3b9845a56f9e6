// HTTP dates, written and read independently of the locale.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace parvolo {

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT", independent of the locale.
std::string http_date(std::time_t t);
// Accepts the three date forms HTTP recipients must read.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace parvolo
