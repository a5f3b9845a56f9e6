// Unicode trimming and full upper-case mapping (ICU), for line mapping keys.
#pragma once

#include <string>
#include <string_view>

namespace parvolo {

// Removes leading and trailing Unicode white space (NBSP included).
std::string trim_unicode(std::string_view text);

// Full upper-case mapping with the root locale: "ß" gives "SS".
std::string upper_full(std::string_view text);

}  // namespace parvolo
