// UTF-8 text to and from the UTF-16 the Windows API speaks (Windows only).
#pragma once

#include <string>
#include <string_view>

namespace parvolo {

// Empty when `utf8` is not valid UTF-8 (or is empty).
std::wstring wide_text(std::string_view utf8);

std::string utf8_text(std::wstring_view wide);

}  // namespace parvolo
