// Range headers against a file size: partial, unsatisfiable, or ignored.
#include "core/web/byte_ranges.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Parses a Range header against a file size and sorts it into three outcomes: a partial range with
// its bounds, one that cannot be satisfied, or one that is ignored so the whole file applies.
TEST(ByteRanges, SingleRangesAgainstASize) {
  using K = ByteRange::Kind;
  struct Case {
    const char* name;
    std::string_view header;
    std::uint64_t size;
    K kind;
    // Both bounds are inclusive. They are compared for partial results only; the zeros in the
    // other rows are fillers.
    std::uint64_t first, last;
  };
  // A suffix counts back from the end: -10 of 100 bytes gives 90 to 99, and -500 stops at 0. A
  // start at or past the size is unsatisfiable, so an empty file never yields a range. Text that
  // is malformed, reversed or lists several ranges is ignored instead.
  const Case cases[] = {
      {"first bytes", "bytes=0-9", 100, K::partial, 0, 9},
      {"open end", "bytes=90-", 100, K::partial, 90, 99},
      {"last past end clamped", "bytes=50-1000", 100, K::partial, 50, 99},
      {"suffix", "bytes=-10", 100, K::partial, 90, 99},
      {"suffix longer than file", "bytes=-500", 100, K::partial, 0, 99},
      {"last byte", "bytes=99-99", 100, K::partial, 99, 99},
      {"unit case-insensitive, spaces", " Bytes = 1 - 2 ", 100, K::partial, 1, 2},
      {"huge last saturates", "bytes=0-99999999999999999999999", 100, K::partial, 0, 99},
      {"start at size", "bytes=100-", 100, K::unsatisfiable, 0, 0},
      {"start past size", "bytes=200-300", 100, K::unsatisfiable, 0, 0},
      {"huge start", "bytes=99999999999999999999999-", 100, K::unsatisfiable, 0, 0},
      {"zero suffix", "bytes=-0", 100, K::unsatisfiable, 0, 0},
      {"empty file", "bytes=0-", 0, K::unsatisfiable, 0, 0},
      {"empty file suffix", "bytes=-5", 0, K::unsatisfiable, 0, 0},
      {"several ranges ignored", "bytes=0-1,5-6", 100, K::whole, 0, 0},
      {"reversed ignored", "bytes=9-1", 100, K::whole, 0, 0},
      {"other unit ignored", "items=0-1", 100, K::whole, 0, 0},
      {"no dash ignored", "bytes=5", 100, K::whole, 0, 0},
      {"garbage ignored", "bytes=a-b", 100, K::whole, 0, 0},
      {"negative ignored", "bytes=-1-5", 100, K::whole, 0, 0},
      {"no equals ignored", "bytes", 100, K::whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_byte_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == K::partial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

}  // namespace
}  // namespace parvolo
