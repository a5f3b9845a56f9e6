// Entity tags: the one a file version gets, and the If-None-Match / If-Match
// lists compared against it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace parvolo {

// A strong tag from a file's modification time (nanoseconds from 1970) and size.
std::string entity_tag(std::int64_t modified_ns, std::uint64_t size);

// If-None-Match against an entity tag, by weak comparison; "*" matches any.
bool etag_listed(std::string_view if_none_match, std::string_view etag);
// If-Match against an entity tag, by strong comparison: a weak tag never
// matches; "*" matches any.
bool etag_listed_strongly(std::string_view if_match, std::string_view etag);

}  // namespace parvolo
