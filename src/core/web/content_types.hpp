// Content types of the page bundle's files, by file name extension.
#pragma once

#include <string>
#include <string_view>

namespace parvolo {

// Module scripts are refused by the web engine unless served as JavaScript.
// Unknown extensions are application/octet-stream.
std::string_view content_type_for(std::string_view path);

// The content type of a file name, with the UTF-8 charset for text.
std::string served_content_type(std::string_view name);

}  // namespace parvolo
