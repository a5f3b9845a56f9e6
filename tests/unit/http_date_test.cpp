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

// The calendar at its edges, written and read back.
TEST(HttpDates, CalendarEdges) {
  struct Case {
    std::time_t t;
    std::string_view text;
  };
  const Case cases[] = {
      {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},            // the second before 1970
      {-2208988800, "Mon, 01 Jan 1900 00:00:00 GMT"},   // a century that is no leap year
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},     // one that is
      {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},    // past 32-bit time
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},    // no 29 Feb 2100
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},  // the last four-digit year
      {-11644473600, "Mon, 01 Jan 1601 00:00:00 GMT"},  // where Windows file times begin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http_date(c.t), c.text);
    EXPECT_EQ(parse_http_date(c.text), c.t);
  }
  // Across the whole range, a different day of the year each time, both ways.
  for (std::time_t t = -11644473600; t <= 253402300799; t += 27'644'437) {
    ASSERT_EQ(parse_http_date(http_date(t)), t) << http_date(t);
  }
}

// Days past the month's end and a leap second count on, as timegm() counts.
TEST(HttpDates, OutOfRangeFieldsCountOn) {
  struct Case {
    std::string_view text;
    std::time_t t;
  };
  const Case cases[] = {
      {"Thu, 31 Feb 2000 00:00:00 GMT", 951955200},       // 2 Mar 2000
      {"Sat, 31 Feb 2001 00:00:00 GMT", 983577600},       // 3 Mar 2001
      {"Thu, 31 Dec 1998 23:59:60 GMT", 915148800},       // 1 Jan 1999
      {"Wednesday, 06-Nov-69 08:49:37 GMT", 3150953377},  // 2069
      {"Friday, 06-Nov-70 08:49:37 GMT", 26729377},       // 1970
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_http_date(c.text), c.t);
  }
}

}  // namespace
}  // namespace parvolo
