// The HTTP message rules the servers apply after Beast's parser: the Host
// syntax, Transfer-Encoding codings, absolute-form targets and versions. The
// servers' answers to whole requests are checked over sockets by the script
// test http_requests_test.py.
#include "core/web/request_rules.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Only the syntax is judged; no name is looked up. A port may be empty after its colon, as in
// "scores.example:", but "80a" and a second colon are refused. Brackets must be closed, hold an
// address and be followed by nothing but a port.
TEST(RequestRules, HostSyntax) {
  struct Case {
    std::string_view host;
    bool valid;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true},
      {"localhost", true},
      {"", true},  // the target has no authority
      {"scores.example:", true},
      {"[::1]:8080", true},
      {"[fe80::1%25eth0]", false},  // a zone is not part of the host syntax
      {"[v1.fe80::a+en1]", true},
      {"%7Eweb", true},
      {"a b/c", false},
      {"a/b", false},
      {"user@host", false},
      {"host:80a", false},
      {"host:80:81", false},
      {"[::1", false},
      {"[::1]x", false},
      {"[]", false},
      {"%zz", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(valid_host(c.host), c.valid);
  }
}

// The codings are read as a comma-separated list in which case is ignored and empty items are
// dropped. "Chunked," and " , chunked" therefore both count as one chunked, while an empty value
// has no coding at all and gets 400.
TEST(RequestRules, TransferEncodingEndsInChunkedOnce) {
  struct Case {
    std::string_view codings;
    unsigned version;
    bool content_length;
    // 0 lets the message through. 400 is for a list that does not end in exactly one chunked, for
    // a Content-Length beside it, or for version 10. 501 is for a list that ends properly but
    // names another coding before chunked, such as gzip.
    Refusal refusal;
  };
  const Case cases[] = {
      {"chunked", 11, false, 0},           {"Chunked,", 11, false, 0},
      {" , chunked", 11, false, 0},        {"xchunked", 11, false, 400},
      {"identity", 11, false, 400},        {"chunked, identity", 11, false, 400},
      {"chunked,chunked", 11, false, 400}, {"", 11, false, 400},
      {"gzip, chunked", 11, false, 501},   {"gzip;q=1, chunked", 11, false, 501},
      {"chunked", 11, true, 400},          {"chunked", 10, false, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codings);
    EXPECT_EQ(transfer_encoding_refusal(c.codings, c.version, c.content_length), c.refusal);
  }
}

TEST(RequestRules, AbsoluteFormTargets) {
  struct Case {
    std::string_view target;
    std::optional<AbsoluteTarget> split;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/index.html?x=1", AbsoluteTarget{"127.0.0.1:8080", "/index.html?x=1"}},
      {"HTTP://Example/", AbsoluteTarget{"Example", "/"}},
      {"http://example", AbsoluteTarget{"example", "/"}},
      {"http://example?q", AbsoluteTarget{"example", "/?q"}},
      {"http://[::1]:80/a", AbsoluteTarget{"[::1]:80", "/a"}},
      {"https://example/", std::nullopt},
      {"http:///index.html", std::nullopt},
      {"http://:80/", std::nullopt},
      {"http://user@example/", std::nullopt},
      {"http://a b/", std::nullopt},
      {"/index.html", std::nullopt},
      {"example:80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto split = split_absolute_target(c.target);
    // Has to stop the test on a mismatch, because c.split is dereferenced below whenever split has
    // a value.
    ASSERT_EQ(split.has_value(), c.split.has_value());
    if (split) {
      EXPECT_EQ(split->authority, c.split->authority);
      EXPECT_EQ(split->origin_form, c.split->origin_form);
    }
  }
}

TEST(RequestRules, VersionsAndOverLongHeads) {
  // 505 needs a complete version, digit, dot, digit, whose major number is not 1. HTTP/1.2, a
  // missing minor number, a lower-case name or no version at all gives 400.
  EXPECT_EQ(version_refusal("GET / HTTP/2.0\r\n"), 505u);
  EXPECT_EQ(version_refusal("GET / HTTP/0.9"), 505u);
  EXPECT_EQ(version_refusal("GET / HTTP/1.2\r"), 400u);
  EXPECT_EQ(version_refusal("GET / HTTP/2"), 400u);
  EXPECT_EQ(version_refusal("GET / http/2.0"), 400u);
  EXPECT_EQ(version_refusal("GET /"), 400u);

  // The limit is 8 bytes. With no line end in sight the request line itself is too long, hence
  // 414.
  EXPECT_EQ(header_limit_refusal("GET /aaaaaaaa", 8), 414u);
  EXPECT_EQ(header_limit_refusal("GET /aaa\r\nHost: x", 8), 414u);
  // "GET /" and its line end take 7 bytes and fit, so the header fields are what pass the limit.
  EXPECT_EQ(header_limit_refusal("GET /\r\nX-Long: xxxx", 8), 431u);
}

}  // namespace
}  // namespace parvolo
