// HTTP dates: written in one form, read in all three.
#include "core/web/http_date.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

TEST(HttpDates, WrittenInEnglishAndReadInAllThreeForms) {
  constexpr std::time_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(http_date(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), t);
  EXPECT_EQ(parse_http_date(http_date(1700000000)), 1700000000);
  for (const auto bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                         "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 94 08:49:37 GMT", "1700000000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_http_date(bad));
  }
}

}  // namespace
}  // namespace parvolo
