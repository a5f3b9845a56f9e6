// Page requests against the compiled-in files: the miss rule and content types.
#include "core/web/embedded_files.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "core/web/content_types.hpp"

namespace parvolo {
namespace {

// Runs page requests against small in-memory file tables, then checks the content type found from
// a path. A lookup tries the path itself, then the path with ".html", then with "/index.html", and
// last falls back to the root index.html. Only paths matter here, so all entries share this one
// byte as their content.
constexpr unsigned char byte = 0;

TEST(EmbeddedFiles, MissRule) {
  // The docs entries compete on purpose: docs.html and docs/index.html could both answer "/docs",
  // so the table shows which one wins. help.txt must not answer "/help".
  const std::array<EmbeddedFile, 8> files{{
      {"index.html", {&byte, 1}},
      {"timekeeping.html", {&byte, 1}},
      {"assets/app-1a2b.js", {&byte, 1}},
      {"help/index.html", {&byte, 1}},
      {"help.txt", {&byte, 1}},
      {"docs.html", {&byte, 1}},
      {"docs/index.html", {&byte, 1}},
      {"docs/intro.html", {&byte, 1}},
  }};
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app-1a2b.js", "assets/app-1a2b.js"},
      {"assets/app-1a2b.js", "assets/app-1a2b.js"},
      {"/timekeeping", "timekeeping.html"},  // path + ".html"
      {"/help", "help/index.html"},          // path + "/index.html"
      {"/help/", "help/index.html"},
      {"/docs", "docs.html"},  // ".html" is tried before "/index.html"
      {"/docs/", "docs.html"},
      {"/docs/intro", "docs/intro.html"},
      {"/docs/index", "docs/index.html"},
      {"/help.txt", "help.txt"},
      {"/assets/missing.js", "index.html"},  // otherwise index.html
      {"/scoreboard", "index.html"},
      {"/../index.html", "index.html"},       // no way out of the bundle
      {"/ASSETS/app-1a2b.js", "index.html"},  // paths are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const EmbeddedFile* file = resolve_page_file(files, c.request);
    // Stops the test on a null result, as the next line dereferences the pointer.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, c.served);
  }
}

// With no index.html to fall back on, a miss gives null, which callers have to handle. An exact
// path still resolves.
TEST(EmbeddedFiles, NothingWithoutAnIndex) {
  const std::array<EmbeddedFile, 1> files{{{"assets/a.js", {&byte, 1}}}};
  EXPECT_EQ(resolve_page_file(files, "/"), nullptr);
  EXPECT_EQ(resolve_page_file(files, "/missing"), nullptr);
  EXPECT_NE(resolve_page_file(files, "/assets/a.js"), nullptr);
}

// These are the bare types, without a charset. The extension matches in any letter case, as
// IMAGE.PNG shows, although page paths are case-sensitive.
TEST(EmbeddedFiles, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"index.html", "text/html"},
      {"assets/index-4f3a.js", "text/javascript"},  // module scripts are refused under any other type
      {"assets/worker.mjs", "text/javascript"},
      {"assets/index-77aa.css", "text/css"},
      {"Corvath.svg", "image/svg+xml"},
      {"icons/32x32.png", "image/png"},
      {"favicon.ico", "image/x-icon"},
      {"assets/font.woff2", "font/woff2"},
      {"manifest.json", "application/json"},
      {"assets/IMAGE.PNG", "image/png"},
      {"README", "application/octet-stream"},
      {"archive.tar.xz", "application/octet-stream"},
      {"assets.d/file", "application/octet-stream"},  // a dot in a folder name is no extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

}  // namespace
}  // namespace parvolo
