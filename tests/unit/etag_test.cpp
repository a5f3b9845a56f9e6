// Entity tag lists: weak comparison for If-None-Match, strong for If-Match.
#include "core/web/etag.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Browsers hold these tags across restarts and upgrades: the text never changes.
TEST(EntityTags, ModificationTimeAndSizeInHex) {
  // The size is the part after the dash: 42 is 2a in hex.
  EXPECT_EQ(entity_tag(1'700'000'000'123'456'789, 42), "\"17979cfe3d85cd15-2a\"");
  // A time before the epoch is written as its unsigned 64-bit two's complement: 2^64 minus
  // 1'000'000'000 is ffffffffc4653600.
  EXPECT_EQ(entity_tag(-1'000'000'000, 0), "\"ffffffffc4653600-0\"");
}

TEST(EntityTags, IfNoneMatchByWeakComparison) {
  const std::string etag = "\"17a-2f\"";
  EXPECT_TRUE(etag_listed("\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed("W/\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed("\"other\", \"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed(" * ", etag));
  EXPECT_FALSE(etag_listed("\"17a-2e\"", etag));
  // The quotes are part of the tag, so a bare or unclosed value matches nothing.
  EXPECT_FALSE(etag_listed("17a-2f", etag));
  EXPECT_FALSE(etag_listed("\"17a-2f", etag));
  EXPECT_FALSE(etag_listed(",", etag));
}

TEST(EntityTags, IfMatchByStrongComparison) {
  const std::string etag = "\"17a-2f\"";
  EXPECT_TRUE(etag_listed_strongly("\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed_strongly("\"other\", \"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed_strongly(" * ", etag));
  EXPECT_FALSE(etag_listed_strongly("W/\"17a-2f\"", etag));
  // A weak mark on either side rules out a strong match, here on the file's own tag with a strong
  // one listed.
  EXPECT_FALSE(etag_listed_strongly("\"17a-2f\"", "W/" + etag));
  EXPECT_FALSE(etag_listed_strongly("\"17a-2e\"", etag));
  EXPECT_FALSE(etag_listed_strongly(",", etag));
}

}  // namespace
}  // namespace parvolo
