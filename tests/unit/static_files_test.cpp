// The file service's pure pieces: request paths, byte ranges, dates, entity
// tags and content types.
#include "core/web/static_files.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Each target is split at its slashes into decoded segments. Decoding takes a single pass: in
// "/a%20b/%25%32%65" the second part turns %25 into a percent sign, %32 into 2 and %65 into e,
// which leaves the name "%2e". A second pass would make a lone dot of it, a name the refusal test
// below rejects.
TEST(ParseRequestPath, AcceptsPlainPathsAsDecodedSegments) {
  struct Case {
    const char* name;
    std::string_view target;
    std::vector<std::string> segments;
    // The slash is kept apart from the segments, so "/assets" and "/assets/" give the same single
    // segment and differ only here. The root has no segments at all and counts as having the
    // slash.
    bool trailing_slash;
  };
  const Case cases[] = {
      {"root", "/", {}, true},
      {"file", "/timekeeping.html", {"timekeeping.html"}, false},
      {"folder with slash", "/assets/", {"assets"}, true},
      {"folder without slash", "/assets", {"assets"}, false},
      {"query dropped", "/assets/app.js?v=3&x=/../", {"assets", "app.js"}, false},
      {"escapes decoded once", "/a%20b/%25%32%65", {"a b", "%2e"}, false},
      {"dot inside a name", "/assets/app.min.js", {"assets", "app.min.js"}, false},
      {"two dots inside a name", "/a..b", {"a..b"}, false},
      {"utf-8 name", "/caf%C3%A9.txt", {"caf\xC3\xA9.txt"}, false},
      {"plus stays plus", "/a+b", {"a+b"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = parse_request_path(c.target);
    // ASSERT rather than EXPECT, because the lines after it read through p. A failure leaves the
    // whole test, so the cases after the failing one do not run.
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->segments, c.segments);
    EXPECT_EQ(p->trailing_slash, c.trailing_slash);
  }
}

TEST(ParseRequestPath, RefusesEveryWayOut) {
  // The target with a raw NUL needs its length spelled out: "/index.html" is 11 bytes, the NUL one
  // and ".png" four, together 16. Built from the bare literal, the view would end at the NUL and
  // hold a plain, acceptable path.
  const std::string_view refused[] = {
      "",
      "assets/app.js",
      "http://evil.example/",
      "*",
      "/..",
      "/../etc/passwd",
      "/assets/../../etc/passwd",
      "/assets/..",
      "/.",
      "/./index.html",
      "/.git/config",
      "/assets/.hidden",
      "/%2e%2e/etc/passwd",
      "/%2E%2E/etc/passwd",
      "/%2e./x",
      "/.%2e/x",
      "/assets/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "/..%2fetc%2fpasswd",
      "/%2fetc/passwd",
      "/assets%2F..%2F..%2Fx",
      "/..%5c..%5cwindows",
      "/a\\b",
      "/%5c",
      "//etc/passwd",
      "/assets//app.js",
      "///",
      "/index.html%00.png",
      std::string_view("/index.html\0.png", 16),
      "/%c0%ae%c0%ae/etc/passwd",
      "/%c0%af",
      "/%e0%80%ae",
      "/%ed%a0%80",
      "/%ff",
      "/%",
      "/%2",
      "/%zz",
      "/%%32%65",
      "/assets/%2e",
  };
  for (const auto target : refused) {
    SCOPED_TRACE(std::string(target));
    EXPECT_FALSE(parse_request_path(target));
  }
}

// The size decides between the three outcomes. With 100 bytes, "bytes=-10" starts at 100 - 10 = 90
// and ends at 99, while "bytes=100-" names no byte that exists and is unsatisfiable. A header that
// is malformed, reversed, in another unit or lists several ranges gives the whole file instead of
// an error.
TEST(ByteRanges, SingleRangesAgainstASize) {
  using K = ByteRange::Kind;
  struct Case {
    const char* name;
    std::string_view header;
    // A size of 0 leaves no last byte to clamp to, so both the open range and the suffix are
    // unsatisfiable there.
    std::uint64_t size;
    K kind;
    // Both ends are inclusive, so 0 and 9 mean ten bytes. The zeros in rows of another kind are
    // fillers that the loop does not compare.
    std::uint64_t first, last;
  };
  // The very long numbers exceed 64 bits. As an end such a number is clamped to 99, as a start it
  // lies past the file; wrapping around could turn either into an ordinary offset.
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

TEST(HttpDates, WrittenInEnglishAndReadInAllThreeForms) {
  constexpr std::time_t t = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(http_date(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  // This form carries a two-digit year, and 94 has to be read as 1994.
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  // Here the day is padded with a blank instead of a zero and no zone is written; the time still
  // counts as GMT.
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), t);
  EXPECT_EQ(parse_http_date(http_date(1700000000)), 1700000000);
  // Near misses: the zone left out, an unknown month, hour 25, a two-digit year in the form that
  // needs four, and a bare count of seconds.
  for (const auto bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                         "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 94 08:49:37 GMT", "1700000000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_http_date(bad));
  }
}

// Weak comparison ignores the W/ mark, so a weak tag in the list matches the strong one. The
// quotes belong to the tag: without them, or with the closing one lost, nothing matches. A lone
// comma lists only empty elements, which match nothing either.
TEST(EntityTags, IfNoneMatchByWeakComparison) {
  const std::string etag = "\"17a-2f\"";
  EXPECT_TRUE(etag_listed("\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed("W/\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed("\"other\", \"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed(" * ", etag));
  EXPECT_FALSE(etag_listed("\"17a-2e\"", etag));
  EXPECT_FALSE(etag_listed("17a-2f", etag));
  EXPECT_FALSE(etag_listed("\"17a-2f", etag));
  EXPECT_FALSE(etag_listed(",", etag));
}

// A weak mark on either side rules out a match here, even when the quoted text is the same; the
// star still matches.
TEST(EntityTags, IfMatchByStrongComparison) {
  const std::string etag = "\"17a-2f\"";
  EXPECT_TRUE(etag_listed_strongly("\"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed_strongly("\"other\", \"17a-2f\"", etag));
  EXPECT_TRUE(etag_listed_strongly(" * ", etag));
  EXPECT_FALSE(etag_listed_strongly("W/\"17a-2f\"", etag));
  EXPECT_FALSE(etag_listed_strongly("\"17a-2f\"", "W/" + etag));
  EXPECT_FALSE(etag_listed_strongly("\"17a-2e\"", etag));
  EXPECT_FALSE(etag_listed_strongly(",", etag));
}

// The type follows from the name's extension, and a name without one falls back to plain bytes.
// JSON and SVG get the charset too, although their types do not start with "text/".
TEST(ContentTypes, TextDeclaredAsUtf8) {
  EXPECT_EQ(served_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(served_content_type("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(served_content_type("app.css"), "text/css; charset=utf-8");
  EXPECT_EQ(served_content_type("data.json"), "application/json; charset=utf-8");
  EXPECT_EQ(served_content_type("flag.svg"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(served_content_type("logo.png"), "image/png");
  EXPECT_EQ(served_content_type("font.woff2"), "font/woff2");
  EXPECT_EQ(served_content_type("README"), "application/octet-stream");
}

}  // namespace
}  // namespace parvolo
