// ALGE / THCOM08 text lines.
#include "core/protocol/text_lines.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/protocol/ascii.hpp"
#include "core/protocol/hex_dump.hpp"
#include "core/protocol/unicode.hpp"

namespace parvolo {
namespace {

bool is_terminator(std::uint8_t b) { return b == '\r' || b == '\n'; }

LineKeys keys(std::string key, unsigned channel, unsigned slot) {
  return LineKeys{std::move(key), static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(slot)};
}

// The number after the letter of the first word that starts with it and has
// more than the letter; later such words are never tried.
std::optional<unsigned> letter_word_number(const std::vector<std::string_view>& words, char letter) {
  const auto it = std::find_if(words.begin(), words.end(),
                               [&](std::string_view w) { return w.size() >= 2 && w.front() == letter; });
  if (it == words.end()) return std::nullopt;
  return parse_small_number(it->substr(1));
}

}  // namespace

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  std::int32_t start = -1;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start >= 0) {
      words.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
      start = -1;
    } else if (!space && start < 0) {
      start = at;
    }
  }
  if (start >= 0) words.push_back(text.substr(static_cast<std::size_t>(start)));
  return words;
}

std::optional<LineKeys> parse_alge_th_line_keys(std::string_view text) {
  const std::string u = upper_full(trim_unicode(text));
  const auto words = unicode_words(u);

  if (words.size() >= 3 && words[0] == "TN") {
    if (const auto n = parse_small_number(words[2]); n && *n >= 1 && *n <= 8) return keys(std::to_string(*n), *n, *n);
  }
  if (const auto n = letter_word_number(words, 'C'); n && *n >= 1) {
    return keys("C" + std::to_string(*n), *n, *n == 1 ? 3 : *n == 2 ? 4 : 5);
  }
  if (const auto n = letter_word_number(words, 'M'); n && (*n == 1 || *n == 2)) {
    return keys("M" + std::to_string(*n), *n, *n);
  }
  if (!u.empty() && is_ascii_digit(u[0])) {
    unsigned n = static_cast<unsigned>(u[0] - '0');
    if (u.size() > 1 && is_ascii_digit(u[1])) n = n * 10 + static_cast<unsigned>(u[1] - '0');
    if (n >= 1 && n <= 8) return keys(std::to_string(n), n, n);
  }
  return std::nullopt;
}

std::string utf8_lossy(std::span<const std::uint8_t> s) {
  static constexpr const char* replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (no overlongs, no
    // surrogates, nothing above U+10FFFF).
    std::size_t length = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (length == 0) {
      out += replacement;
      ++i;
      continue;
    }
    // Replace the maximal valid prefix of a broken sequence by one U+FFFD.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 1; k < length; ++k, ++j) {
      const std::uint8_t low = k == 1 ? lo : 0x80;
      const std::uint8_t high = k == 1 ? hi : 0xBF;
      if (j >= s.size() || s[j] < low || s[j] > high) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(reinterpret_cast<const char*>(s.data() + i), length);
    } else {
      out += replacement;
    }
    i = j;
  }
  return out;
}

void LineSplitter::feed(std::span<const std::uint8_t> chunk, const std::function<void(const Line&)>& on_line) {
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    const auto rest = chunk.subspan(pos);
    const auto t = std::find_if(rest.begin(), rest.end(), is_terminator);
    if (skipping_) {
      if (t == rest.end()) return;
      skipping_ = false;
      pos += static_cast<std::size_t>(t - rest.begin()) + 1;
      continue;
    }
    pending_.insert(pending_.end(), rest.begin(), t);
    // Checked whether or not the terminator came in the same chunk, so the
    // cap does not depend on how the bytes were cut into chunks.
    if (pending_.size() > max_line) {
      on_line(Line{pending_, true});
      pending_.clear();
      skipping_ = true;
      continue;
    }
    if (t == rest.end()) return;
    pos += static_cast<std::size_t>(t - rest.begin()) + 1;
    // Empty lines (the second byte of CR LF, blank lines) give nothing.
    if (!pending_.empty()) on_line(Line{pending_, false});
    pending_.clear();
  }
}

void LineSplitter::cut(const std::function<void(const Line&)>& on_line) {
  if (!pending_.empty()) on_line(Line{pending_, false});
  clear();
}

void LineSplitter::clear() {
  pending_.clear();
  skipping_ = false;
}

bool has_control_bytes(std::span<const std::uint8_t> line) {
  return std::any_of(line.begin(), line.end(), [](std::uint8_t b) { return (b < 0x20 && b != '\t') || b == 0x7F; });
}

Serial line_serial(std::span<const std::uint8_t> bytes) {
  return Serial{bytes.size(), utf8_lossy(bytes), hex_dump(bytes)};
}

}  // namespace parvolo
