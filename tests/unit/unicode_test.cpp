// Unicode trimming and full upper-casing of mapping keys.
#include "core/protocol/unicode.hpp"

#include <clocale>

#include <gtest/gtest.h>

#include "core/state/shared.hpp"

namespace parvolo {
namespace {

TEST(Unicode, MappingKeys) {
  struct Case {
    const char* name;
    const char* source;
    const char* key;
  };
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

TEST(Unicode, InvalidUtf8DoesNotCrash) {
  EXPECT_FALSE(upper_full("\xFF\xFE a").empty());
  EXPECT_EQ(trim_unicode("\xFF"), "\xFF");
}

}  // namespace
}  // namespace parvolo
