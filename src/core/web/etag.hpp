// Entity tags: the one a file version gets, and the If-None-Match / If-Match
// lists compared against it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace parvolo {

// A strong tag from the file's modification time and size.
std::string entity_tag(const struct stat& st);

// If-None-Match against an entity tag, by weak comparison; "*" matches any.
bool etag_listed(std::string_view if_none_match, std::string_view etag);
// If-Match against an entity tag, by strong comparison: a weak tag never
// matches; "*" matches any.
bool etag_listed_strongly(std::string_view if_match, std::string_view etag);

}  // namespace parvolo
