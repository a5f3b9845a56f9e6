// Unicode text in one place: UTF-8 checking and lossy decoding, words,
// trimming and full upper-casing (device lines, mapping keys, paths).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvolo {

// Whether `text` is well-formed UTF-8: overlong forms, surrogates and values
// past U+10FFFF are not.
bool valid_utf8(std::string_view text);

// UTF-8 decoding that replaces each invalid sequence by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

// The words of a text: maximal runs of characters that are not Unicode white space.
std::vector<std::string_view> unicode_words(std::string_view text);

// Removes leading and trailing Unicode white space (NBSP included).
std::string trim_unicode(std::string_view text);

// Full upper-case mapping with the root locale: "ß" gives "SS".
std::string upper_full(std::string_view text);

}  // namespace parvolo
