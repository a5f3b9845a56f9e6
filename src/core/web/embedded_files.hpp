// Files compiled into the program (the page bundle, the icons) and how a page
// request finds one.
#pragma once

#include <span>
#include <string_view>

namespace parvolo {

struct EmbeddedFile {
  // Relative to the bundle root, '/'-separated, no leading '/'.
  std::string_view path;
  std::span<const unsigned char> bytes;
};

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> files, std::string_view path);

// The file a page request for `request_path` gets: the file itself, else
// path + ".html", else path + "/index.html", else index.html (each fallback
// logs a Debug line). Nothing only when there is no index.html either.
const EmbeddedFile* resolve_page_file(std::span<const EmbeddedFile> files, std::string_view request_path);

}  // namespace parvolo
