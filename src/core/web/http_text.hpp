// Optional whitespace around HTTP header values and their parts, as the
// header parsers of the file service skip it.
#pragma once

#include <string_view>

namespace parvolo {

// Spaces and tabs only: the rest is the value's own.
inline std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace parvolo
