// Request paths: what a target may name, and every way out of the folder it is refused.
#include "core/web/static_path.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// The query is cut off before the path is judged, so the "/../" after the question mark in
// "/assets/app.js?v=3&x=/../" neither adds segments nor causes a refusal. A plus sign is an
// ordinary character, not an encoded blank.
TEST(ParseRequestPath, AcceptsPlainPathsAsDecodedSegments) {
  struct Case {
    const char* name;
    std::string_view target;
    std::vector<std::string> segments;
    bool trailing_slash;
  };
  // Only a segment that begins with a dot is a problem, so "app.min.js" and "a..b" stay in this
  // table, while "/.git/config" is in the refused one.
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
    // The error text is streamed only when the parse failed, so it is not asked for on a result
    // that holds a path.
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->segments, c.segments);
    EXPECT_EQ(p->trailing_slash, c.trailing_slash);
  }
}

TEST(ParseRequestPath, RefusesEveryWayOut) {
  // Escaped and plain spellings stand side by side because the checks must hold for the decoded
  // bytes: "%2e%2e" is "..", "%2f" would bring a slash into a name, and "%c0%ae" is an overlong
  // dot, which is not valid UTF-8.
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

// Names Windows would open as something else than a file of the folder, each
// with the reason given, and their harmless neighbours, which stay names.
TEST(ParseRequestPath, RefusesNamesWindowsReadsAsSomethingElse) {
  struct Case {
    std::string_view target;
    // Compared word for word with the parser's error, so rewording a message there breaks this
    // test.
    std::string_view why;
  };
  // A device name is recognised in either case and by what stands before the first dot:
  // "prn.tar.gz" is judged as "prn", and "nul%20.txt" as "nul" once the blank is dropped. The
  // escape %C2%B9 is a superscript one, which counts as a port digit. Folders are held to the same
  // rules as the last name, as "/assets./app.js" shows.
  const Case refused[] = {
      {"/C:/Windows/win.ini", "drive or stream name"},
      {"/c%3a/boot.ini", "drive or stream name"},
      {"/index.html::$DATA", "drive or stream name"},
      {"/index.html%3a%3a$DATA", "drive or stream name"},
      {"/assets/app.js:Zone.Identifier", "drive or stream name"},
      {"/CON", "device name"},
      {"/con", "device name"},
      {"/aux.html", "device name"},
      {"/assets/NUL.txt", "device name"},
      {"/prn.tar.gz", "device name"},
      {"/COM1", "device name"},
      {"/com9.js", "device name"},
      {"/LPT3.html", "device name"},
      {"/COM0", "device name"},
      {"/lpt0.txt", "device name"},
      {"/com%C2%B9.txt", "device name"},
      {"/conin$", "device name"},
      {"/CONOUT$.log", "device name"},
      {"/clock$", "device name"},
      {"/nul%20.txt", "device name"},
      {"/index.html.", "trailing dot or space"},
      {"/index.html%20", "trailing dot or space"},
      {"/assets./app.js", "trailing dot or space"},
      {"/index.html...", "trailing dot or space"},
      {"/PROGRA~1/x", "short name"},
      {"/INDEX~1.HTM", "short name"},
      {"/~1", "short name"},
      {"/a%3cb", "character Windows refuses"},
      {"/a%3Eb", "character Windows refuses"},
      {"/a%22b", "character Windows refuses"},
      {"/a%7cb", "character Windows refuses"},
      {"/a%3fb", "character Windows refuses"},
      {"/*.html", "character Windows refuses"},
      {"/a%09b", "control character"},
      {"/a%0d%0ab", "control character"},
      {"/a%7fb", "control character"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(std::string(c.target));
    const auto p = parse_request_path(c.target);
    // The error is read only after this has shown that there is no path, since the next line
    // relies on it being there.
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.why);
  }

  // Each name sits just beside a refused one: "com10" has two digits after the port letters,
  // "com1x" goes on after its digit, and in "a~b.js" no digit follows the tilde. The escape %C2%B4
  // is an acute accent, not a superscript digit. A check by prefix alone would refuse
  // "console.html".
  const std::string_view kept[] = {
      "/console.html", "/icon.png", "/com10.txt",        "/lpt.html",     "/auxiliary.js", "/nul-test.css",  "/a~b.js",
      "/a b.js",       "/a.b.c",    "/assets/app-~x.js", "/con-ferences", "/com1x.html",   "/LPT%C2%B4.txt",
  };
  for (const auto target : kept) {
    SCOPED_TRACE(std::string(target));
    EXPECT_TRUE(parse_request_path(target));
  }
}

}  // namespace
}  // namespace parvolo
