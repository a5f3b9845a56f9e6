// The Unicode functions against ICU, whose results they must keep: every code
// point's upper-casing and White_Space, every short string of telling bytes,
// and texts at the edges of casing, white space and UTF-8.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/protocol/unicode.hpp"

namespace parvolo {
namespace {

// ---- the same functions through ICU ------------------------------------------

std::string icu_upper(std::string_view text) {
  // ICU calls do nothing when handed a status that already holds an error, so it must start out as
  // success, and is set so again before the conversion.
  UErrorCode status = U_ZERO_ERROR;
  // The root locale, as upper_full promises.
  static const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  // Upper-casing can lengthen text: U+0390 takes two bytes and becomes three code points of two
  // bytes each, hence the factor 3. The extra 4 keep the buffer from being empty for empty text.
  // If the room did not suffice, ICU would report it as an error in the status.
  std::string out(text.size() * 3 + 4, '\0');
  status = U_ZERO_ERROR;
  const std::int32_t n = ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                              static_cast<std::int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // The buffer was filled with NULs to its full size; n is the length really written.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

const std::uint8_t* bytes(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool icu_valid(std::string_view text) {
  std::int32_t i = 0;
  while (i < static_cast<std::int32_t>(text.size())) {
    UChar32 c = 0;
    // U8_NEXT moves i past what it read and sets c below zero for a malformed sequence, so one
    // such step settles the answer.
    U8_NEXT(bytes(text), i, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return false;
  }
  return true;
}

std::string icu_lossy(std::string_view text) {
  std::string out;
  std::int32_t i = 0;
  while (i < static_cast<std::int32_t>(text.size())) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes(text), i, static_cast<std::int32_t>(text.size()), c);
    // One replacement per malformed step, however many bytes it took: E2 80 followed by a blank
    // gives a single U+FFFD and then the blank. Well-formed characters are copied as they stand.
    out += c < 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(at, i - at);
  }
  return out;
}

std::vector<std::string> icu_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  std::int32_t i = 0;
  while (i < static_cast<std::int32_t>(text.size())) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes(text), i, static_cast<std::int32_t>(text.size()), c);
    // Malformed bytes have a negative c and so count as part of a word, kept unchanged.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // The flag keeps a run of several white space characters, or one at the start, from
      // producing empty words.
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += text.substr(at, i - at);
      in_word = true;
    }
  }
  // Text that ends without white space still has its last word open.
  if (in_word) words.push_back(word);
  return words;
}

std::string icu_trim(std::string_view text) {
  std::int32_t begin = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes(text), next, length, c);
    // Malformed bytes stop the trimming at either end, as any visible character does.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  // For text of nothing but white space, begin has already reached the end, so this loop does not
  // run and the result is empty.
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c = 0;
    // Steps backwards by a whole character, with begin as the limit it may not cross. In E3 80 20
    // C2 A0 it drops the no-break space, then the blank, and stops at the broken E3 80.
    U8_PREV(bytes(text), begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return std::string(text.substr(begin, end - begin));
}

// Copies the views into strings so that the result can be compared with icu_words.
std::vector<std::string> strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

std::string utf8_of(UChar32 c) {
  // Four bytes is the longest UTF-8 sequence. The append macro checks neither room nor value, so
  // callers must pass a code point that is no surrogate.
  std::string s(4, '\0');
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(s.data()), n, c);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

std::string hex(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    static constexpr const char* digits = "0123456789ABCDEF";
    // A plain char may be signed; a byte such as 0xC2 would then be negative and index outside the
    // digits.
    const auto b = static_cast<std::uint8_t>(ch);
    out += digits[b >> 4];
    out += digits[b & 0xF];
    out += ' ';
  }
  return out;
}

// Every function against its ICU twin on one text; the first difference, or "".
std::string difference(std::string_view text) {
  // The checks run in a fixed order and the first mismatch ends them, so the text returned names
  // one function even if several differ.
  const std::span<const std::uint8_t> span{bytes(text), text.size()};
  if (upper_full(text) != icu_upper(text)) return "upper_full gives " + hex(upper_full(text));
  if (valid_utf8(text) != icu_valid(text)) return "valid_utf8 differs";
  if (utf8_lossy(span) != icu_lossy(text)) return "utf8_lossy gives " + hex(utf8_lossy(span));
  if (trim_unicode(text) != icu_trim(text)) return "trim_unicode gives " + hex(trim_unicode(text));
  if (strings(unicode_words(text)) != icu_words(text)) return "unicode_words differs";
  return "";
}

// ---- the tests ----------------------------------------------------------------

TEST(UnicodeAgainstIcu, EveryCodePoint) {
  int differences = 0;
  std::string first;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no valid UTF-8 form; as broken bytes they are covered by the other tests.
    if (U_IS_SURROGATE(c)) continue;
    const std::string one = utf8_of(c);
    const bool space = u_isUWhiteSpace(c);
    // White space shows as an empty trim and as the gap between two words.
    const bool same = upper_full(one) == icu_upper(one) && trim_unicode(one).empty() == space &&
                      unicode_words("a" + one + "b").size() == (space ? 2U : 1U);
    // Counting happens only for a mismatch, and only the first is kept, so a broad error gives one
    // message instead of a flood.
    if (!same && differences++ == 0) first = hex(one);
  }
  EXPECT_EQ(differences, 0) << "first at " << first;
}

// All strings of up to four bytes from a set that meets every edge of UTF-8:
// ASCII, each lead's first and last second byte, overlong and surrogate
// leads, bytes never in UTF-8, white space and bytes that upper-case.
TEST(UnicodeAgainstIcu, EveryShortByteString) {
  static constexpr std::uint8_t edges[] = {0x20, 0x61, 0x80, 0x85, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                           0xC1, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xF0, 0xF4, 0xF5};
  constexpr std::size_t n = std::size(edges);
  int differences = 0;
  std::string first;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::size_t count = 1;
    // There are 20 to the power of length strings: 20, 400, 8000 and 160000, together 168420.
    for (std::size_t k = 0; k < length; ++k) count *= n;
    for (std::size_t index = 0; index < count; ++index) {
      std::string text;
      // The index is read as a number in base 20 whose digits pick the bytes, lowest digit first.
      // At length 2, index 20 has the digits 0 and 1 and gives 0x20 0x61.
      for (std::size_t k = 0, rest = index; k < length; ++k, rest /= n) text += static_cast<char>(edges[rest % n]);
      const std::string why = difference(text);
      if (!why.empty() && differences++ == 0) first = hex(text) + ": " + why;
    }
  }
  EXPECT_EQ(differences, 0) << "first at " << first;
}

TEST(UnicodeAgainstIcu, Texts) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Some literals are split because a hex escape takes in all the hex digits that follow: "\x9F"
  // joined directly to "e" would be read as one longer escape.
  const Case cases[] = {
      {"Turkish i, dotless ı, dotted İ", "i\xC4\xB1\xC4\xB0 Istanbul"},
      {"sharp s and capital sharp s",
       "stra\xC3\x9F"
       "e \xE1\xBA\x9E"},
      {"ligatures fi fl ffi", "\xEF\xAC\x81 \xEF\xAC\x82 \xEF\xAC\x83"},
      {"n preceded by apostrophe", "\xC5\x89"},
      {"iota with dialytika and tonos grows to three", "\xCE\x90"},
      {"alpha with ypogegrammeni", "\xE1\xBE\xB3 \xE1\xBE\xBC \xE1\xBE\x80"},
      {"final sigma stays a capital sigma", "\xCE\xBF\xCF\x82 \xCF\x83"},
      {"combining marks stay", "e\xCC\x81 \xCD\x85"},
      {"no-break, ogham, em, narrow and ideographic spaces",
       "\xC2\xA0\xE1\x9A\x80x\xE2\x80\x83y\xE2\x80\xAF\xE3\x80\x80z \xC2\x85"},
      {"zero width space is no white space",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},
      {"line and paragraph separators",
       "\xE2\x80\xA8"
       "a\xE2\x80\xA9"},
      {"overlong", "\xC0\xAF \xE0\x80\xAF \xF0\x80\x80\xAF"},
      {"surrogate", " \xED\xA0\x80 \xED\xBF\xBF "},
      {"truncated before a space", "\xE2\x80 \xF0\x9F\x98 "},
      {"truncated at the end", " \xE2\x80"},
      {"stray continuation", "\x80\xBF a \xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80 \xF5\x80\x80\x80 \xFF"},
      {"a space after a broken sequence", "\xE3\x80\x20\xC2\xA0"},
      {"Georgian, Cherokee, Deseret, Adlam", "\xE1\x83\x90 \xEA\xAD\xB0 \xF0\x90\x90\xA8 \xF0\x9E\xA4\xA2"},
      {"circled letter", "\xE2\x93\x90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with the empty string, rather than testing for it, puts the name of the differing
    // function into the failure message.
    EXPECT_EQ(difference(c.text), "");
  }
}

}  // namespace
}  // namespace parvolo
