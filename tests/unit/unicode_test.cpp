// Unicode text: UTF-8 checking and lossy decoding, trimming and full
// upper-casing of mapping keys.
#include "core/protocol/unicode.hpp"

#include <clocale>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "core/state/shared.hpp"

namespace parvolo {
namespace {

// The span points into the storage of `s` and copies nothing, so it must not outlive that text.
// Below it is used up within a single call.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Unicode, MappingKeys) {
  struct Case {
    const char* name;
    const char* source;
    const char* key;
  };
  // Blanks beyond ASCII are trimmed too: the fourth source holds U+00A0, a tab, a space, "a", a
  // space and U+2003, and "A" alone is left.
  const Case cases[] = {
      {"plain ascii", "abc", "ABC"},
      {"spaces around", " 1 ", "1"},
      {"sharp s grows", "ß", "SS"},
      {"no-break space and tabs are trimmed", "\xC2\xA0\t a \xE2\x80\x83", "A"},
      {"inner space kept", "l 1", "L 1"},
      {"accents", "éa", "ÉA"},
      {"only blanks", " \t\xC2\xA0", ""},
      {"empty", "", ""},
      {"dotless i stays root-locale", "i", "I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapping_key(c.source), c.key);
  }
}

TEST(ValidUtf8, StrictAboutEverySequence) {
  struct Case {
    const char* name;
    // A string built with its length keeps the NUL of "a\0b"; a char pointer would end the text
    // after "a".
    std::string text;
    bool valid;
  };
  // Literals are split before a letter such as A, because a \x escape takes in all the hex digits
  // that follow it.
  const Case cases[] = {
      {"empty", "", true},
      {"ascii", "index.html", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"a NUL is a character", std::string("a\0b", 3), true},
      {"stray continuation byte", "\x80", false},
      {"byte never in UTF-8", "a\xFF", false},
      {"truncated at the end", "\xE2\x82", false},
      {"truncated before ascii",
       "\xE2\x82"
       "A",
       false},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_utf8(c.text), c.valid);
  }
}

TEST(Utf8Lossy, ReplacesEachBrokenSequence) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // E2 82 is a proper start of a three-byte character, so both bytes share one U+FFFD. C0 can
  // start nothing and A0 may not follow ED, so there each byte gets its own: two for C0 80, three
  // for ED A0 80.
  const Case cases[] = {
      {"ascii", "C1 ok", "C1 ok"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray byte",
       "A\xFF"
       "B",
       "A\xEF\xBF\xBD"
       "B"},
      {"truncated sequence is one replacement",
       "\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"truncated at the end", "A\xF0\x9F\x98", "A\xEF\xBF\xBD"},
      {"overlong", "\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8_lossy(bytes_of(c.in)), c.out);
  }
}

TEST(Unicode, InvalidUtf8DoesNotCrash) {
  // Just a non-empty result is asked for, not which text stands for the broken bytes.
  EXPECT_FALSE(upper_full("\xFF\xFE a").empty());
  EXPECT_EQ(trim_unicode("\xFF"), "\xFF");
}

}  // namespace
}  // namespace parvolo
