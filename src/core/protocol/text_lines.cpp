// ALGE / THCOM08 text lines.
#include "core/protocol/text_lines.hpp"

#include <algorithm>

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

std::optional<LineKeys> parse_alge_th_line_keys(std::string_view text) {
  const std::string u = upper_full(trim_unicode(text));
  const auto words = unicode_words(u);

  if (words.size() >= 3 && words[0] == "TN") {
    if (const auto n = parse_small_number(words[2]); n && *n >= 1 && *n <= 8) return keys(std::to_string(*n), *n, *n);
  }
  // C channels count on slots of their own, after the two that TN, M and
  // number lines give channels 1 and 2: C1 on 3, C2 on 4, every other C
  // channel on the last slot, 5 (also its node name when nothing is mapped).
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
