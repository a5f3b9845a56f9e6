// Content types as served: the UTF-8 charset on text.
#include "core/web/content_types.hpp"

#include <gtest/gtest.h>

namespace parvolo {
namespace {

// Checks the full content type by file name: web page text formats and JSON carry the charset, PNG
// and WOFF2 don't, and a name without an extension falls back to application/octet-stream.
TEST(ContentTypes, TextDeclaredAsUtf8) {
  EXPECT_EQ(served_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(served_content_type("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(served_content_type("app.css"), "text/css; charset=utf-8");
  EXPECT_EQ(served_content_type("data.json"), "application/json; charset=utf-8");
  // SVG is XML text despite its image type, so it gets the charset too.
  EXPECT_EQ(served_content_type("flag.svg"), "image/svg+xml; charset=utf-8");
  EXPECT_EQ(served_content_type("logo.png"), "image/png");
  EXPECT_EQ(served_content_type("font.woff2"), "font/woff2");
  EXPECT_EQ(served_content_type("README"), "application/octet-stream");
}

}  // namespace
}  // namespace parvolo
