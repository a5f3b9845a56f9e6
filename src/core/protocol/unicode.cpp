// Unicode text from tables generated out of the Unicode data files.
#include "core/protocol/unicode.hpp"

#include <algorithm>

#include "unicode_tables.hpp"

namespace parvolo {

namespace {

// What a broken sequence decodes to: above every code point, so no table holds it.
constexpr char32_t invalid = 0xFFFFFFFF;

// The code point at `i` of `text`, moving `i` past it. Strict: an overlong
// form, a surrogate, a value past U+10FFFF or a broken sequence is `invalid`,
// and `i` then moves past the longest start of a valid sequence (at least one
// byte), so each broken sequence counts once.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  // Length, the lead's bits and the allowed range of the second byte (no
  // overlongs, no surrogates, nothing above U+10FFFF).
  std::size_t length = 0;
  char32_t c = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return invalid;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i >= text.size()) return invalid;
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b < lo || b > hi) return invalid;
    c = (c << 6) | (b & 0x3F);
    ++i;
    lo = 0x80;
    hi = 0xBF;
  }
  return c;
}

// The code point that ends at `end`, starting no earlier than `begin`, moving
// `end` to its start; `invalid` (and `end` kept) when no well-formed sequence
// ends there.
char32_t previous_code_point(std::string_view text, std::size_t begin, std::size_t& end) {
  for (std::size_t length = 1; length <= 4 && length <= end - begin; ++length) {
    std::size_t i = end - length;
    const char32_t c = next_code_point(text, i);
    if (c != invalid && i == end) {
      end -= length;
      return c;
    }
  }
  return invalid;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The White_Space property; `invalid` is not white space.
bool white_space(char32_t c) {
  for (const auto& range : unicode_tables::white_space) {
    if (c < range.first) return false;
    if (c <= range.last) return true;
  }
  return false;
}

// The full upper-case mapping of `c`, or null when `c` maps to itself.
const unicode_tables::Upper* upper_mapping(char32_t c) {
  const auto& table = unicode_tables::upper;
  const auto* it = std::lower_bound(table.begin(), table.end(), c,
                                    [](const unicode_tables::Upper& u, char32_t key) { return u.from < key; });
  return it != table.end() && it->from == c ? it : nullptr;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (next_code_point(text, i) == invalid) return false;
  }
  return true;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    if (next_code_point(text, i) == invalid) {
      out += replacement;
    } else {
      out += text.substr(at, i - at);
    }
  }
  return out;
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t at = i;
    const bool space = white_space(next_code_point(text, i));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!white_space(next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t prev = end;
    if (!white_space(previous_code_point(text, begin, prev))) break;
    end = prev;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    // Mapping keys are mostly ASCII: no decoding, no search.
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte));
      ++i;
      continue;
    }
    const std::size_t at = i;
    const auto* mapping = upper_mapping(next_code_point(text, i));
    if (mapping == nullptr) {
      // Unchanged, broken sequences included.
      out += text.substr(at, i - at);
      continue;
    }
    for (const char32_t c : mapping->to) {
      if (c == 0) break;
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace parvolo
