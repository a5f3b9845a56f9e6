// The static server over real sockets: routes, path safety, validators,
// ranges, cross-origin headers, the /ws echo; serve_start's ports and logs.
#include "core/web/serve.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "core/bus/hub.hpp"
#include "core/bus/origin_policy.hpp"
#include "core/commands/commands.hpp"
#include "core/commands/managed.hpp"
#include "core/platform/runtime.hpp"
#include "core/web/app_paths.hpp"
#include "core/web/http_date.hpp"
#include "core/web/serve_state.hpp"
#include "core/web/static_server.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using test::http_raw;
using test::http_request;
using test::HttpReply;

// The marker that must not reach a client. Tests look for it in reply bodies, so a file that is
// meant to be served must not contain it, or those checks would fail for the wrong reason.
constexpr std::string_view secret = "TOP-SECRET-OUTSIDE";

// Makes the parent folders first, so callers can name nested paths straight away, and replaces a
// file that is already there. The stream is a temporary: it is flushed and closed at the end of
// the statement, so a request sent right after the call finds the whole content.
void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// The byte at offset i is the digit i % 10, so a slice shows where it was cut: of digits(100), the
// last five bytes are "56789", and a range off by one would give other text.
std::string digits(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// site/ is served; everything beside it is outside and holds the secret.
class StaticSite : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path t = dir_.path();
    site_ = t / "site";
    write_file(site_ / "index.html", "<h1>index</h1>");
    write_file(site_ / "timekeeping.html", "<h1>timekeeping</h1>");
    write_file(site_ / "assets/app.js", "console.log('app');");
    write_file(site_ / "assets/digits.txt", digits(100));
    write_file(site_ / "assets/empty.txt", "");
    write_file(site_ / "sub/index.html", "<h1>sub</h1>");
    fs::create_directories(site_ / "empty");
    // Hidden entries lie inside the served folder and still hold the secret: being inside is not
    // enough for a file to be sent.
    write_file(site_ / ".env", std::string(secret));
    write_file(site_ / ".hidden/page.html", std::string(secret));
    write_file(t / "secret.txt", std::string(secret));
    // The folder name begins with "site" like the served one. A check that merely compared path
    // text by prefix would take site-secret for part of site.
    write_file(t / "site-secret/x.txt", std::string(secret));
    write_file(t / "outside/index.html", std::string(secret));
    // Relative link targets are resolved from the folder the link is in, so this one leads from
    // site/ up to the secret beside it. The links that follow cover a parent folder, an absolute
    // path, the folder with the similar name and a hidden file inside the site.
    fs::create_symlink("../secret.txt", site_ / "leak");
    fs::create_symlink("..", site_ / "leakdir");
    fs::create_symlink(t / "outside", site_ / "outdir");
    fs::create_symlink("../site-secret/x.txt", site_ / "sibling");
    fs::create_symlink(".env", site_ / "to-hidden");
    fs::create_symlink("assets/app.js", site_ / "alias.js");

    // Port 0 lets the system choose a free port, so tests running side by side do not collide. The
    // port actually bound comes back and is kept in port_. A failed assertion here keeps the test
    // body from running.
    auto port = start_on(runtime_.executor(), site_, "127.0.0.1", 0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
  }

  HttpReply get(std::string_view target, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    return http_request(port_, "GET", target, headers);
  }

  test::TempDir dir_;
  fs::path site_;
  // Members are destroyed in reverse order, so the runtime goes before site_ and dir_. Keep it
  // declared after them: the server running on it reads from that folder.
  Runtime runtime_{2};
  unsigned short port_ = 0;
};

// Runs a table of requests against one server. The rows do not depend on each other, since none of
// them changes the folder; a new row can go anywhere.
TEST_F(StaticSite, Routes) {
  struct Case {
    const char* name;
    std::string_view method;
    std::string_view target;
    unsigned status;
    std::string body;          // checked when not empty
    std::string content_type;  // checked when not empty
    std::string location;      // checked when not empty
  };
  const Case cases[] = {
      {"health", "GET", "/api/health", 200, "ok", "text/plain; charset=utf-8", ""},
      {"health with query", "GET", "/api/health?t=1", 200, "ok", "", ""},
      {"root is index", "GET", "/", 200, "<h1>index</h1>", "text/html; charset=utf-8", ""},
      {"index by name", "GET", "/index.html", 200, "<h1>index</h1>", "", ""},
      {"timekeeping", "GET", "/timekeeping.html", 200, "<h1>timekeeping</h1>", "text/html; charset=utf-8", ""},
      {"asset", "GET", "/assets/app.js?v=2", 200, "console.log('app');", "text/javascript; charset=utf-8", ""},
      {"empty file", "GET", "/assets/empty.txt", 200, "", "text/plain; charset=utf-8", ""},
      {"link inside the folder", "GET", "/alias.js", 200, "console.log('app');", "text/javascript; charset=utf-8", ""},
      {"folder redirects", "GET", "/assets", 302, "", "", "/assets/"},
      {"redirect keeps the encoded path", "GET", "/%73ub?x=1", 302, "", "", "/%73ub/"},
      {"folder without index", "GET", "/assets/", 404, "", "", ""},
      {"empty folder", "GET", "/empty/", 404, "", "", ""},
      {"folder with index", "GET", "/sub/", 200, "<h1>sub</h1>", "text/html; charset=utf-8", ""},
      {"missing", "GET", "/missing.html", 404, "", "", ""},
      {"file as folder", "GET", "/index.html/", 404, "", "", ""},
      {"hidden file", "GET", "/.env", 400, "", "", ""},
      {"hidden folder", "GET", "/.hidden/page.html", 400, "", "", ""},
      {"link to a hidden file", "GET", "/to-hidden", 404, "", "", ""},
      {"post", "POST", "/index.html", 405, "", "", ""},
      {"delete", "DELETE", "/api/health", 405, "", "", ""},
      {"ws without upgrade", "GET", "/ws", 400, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply r = http_request(port_, c.method, c.target);
    EXPECT_EQ(r.status, c.status);
    // An empty string in a row switches the check off; it does not demand an empty value. The
    // "empty file" row therefore pins the status and the content type, not the body.
    if (!c.body.empty()) {
      EXPECT_EQ(r.body, c.body);
    }
    if (!c.content_type.empty()) {
      EXPECT_EQ(r.header("Content-Type"), c.content_type);
    }
    if (!c.location.empty()) {
      EXPECT_EQ(r.header("Location"), c.location);
    }
    // Checked for every row, including those whose body is not compared, such as the link to the
    // hidden file.
    EXPECT_EQ(r.body.find(secret), std::string::npos);
    // Errors and redirects need a readable Date header as well, not just the pages that were
    // found.
    EXPECT_TRUE(parse_http_date(r.header("Date"))) << "Date: " << r.header("Date");
  }
  EXPECT_EQ(get("/api/health").header("Cache-Control"), "no-store");
}

// Pages are revalidated on every use, so an updated main page is seen at once.
TEST_F(StaticSite, PagesAreRevalidatedAssetsAreNot) {
  // Here, unlike in Routes, an empty string is compared too: the script row requires that header()
  // gives an empty Cache-Control.
  struct Case {
    std::string_view target;
    std::string cache_control;
  };
  const Case cases[] = {
      {"/", "no-cache"},     {"/index.html", "no-cache"}, {"/timekeeping.html", "no-cache"},
      {"/sub/", "no-cache"}, {"/assets/app.js", ""},      {"/api/health", "no-store"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target));
    const HttpReply r = get(c.target);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.header("Cache-Control"), c.cache_control);
    // The health answer is marked no-store, so there is no kept copy to revalidate and the second
    // request is skipped.
    if (c.target == "/api/health") continue;
    // Sends back the tag just received, so the file is unchanged by construction and anything but
    // 304 is wrong. The script is asked again too: it has no Cache-Control, but its tag still
    // works.
    const HttpReply again = get(c.target, {{"If-None-Match", r.header("ETag")}});
    EXPECT_EQ(again.status, 304u);
    EXPECT_EQ(again.header("Cache-Control"), c.cache_control) << "a 304 repeats the 200's Cache-Control";
  }
}

TEST_F(StaticSite, NoRequestReadsOutsideTheFolder) {
  // The spellings go from plain dot segments through percent-encoded dots, slashes and backslashes
  // to double encoding (%252e decodes once to %2e), overlong UTF-8 forms of "." and "/", and the
  // links made in SetUp. The entries are std::string because one holds a zero byte: its explicit
  // length of 16 counts that byte, where a C string would end after the first slash.
  const std::string corpus[] = {
      "/../secret.txt",
      "/assets/../../secret.txt",
      "/%2e%2e/secret.txt",
      "/%2E%2E/secret.txt",
      "/.%2e/secret.txt",
      "/%2e./secret.txt",
      "/%2e%2e%2fsecret.txt",
      "/assets/..%2f..%2fsecret.txt",
      "/assets%2f..%2f..%2fsecret.txt",
      "/..%5csecret.txt",
      "/%5c..%5csecret.txt",
      "/..\\secret.txt",
      "//secret.txt",
      "//..//secret.txt",
      "/%252e%252e/secret.txt",
      "/%c0%ae%c0%ae/secret.txt",
      "/%c0%ae%c0%ae%c0%afsecret.txt",
      "/%e0%80%ae%e0%80%ae/secret.txt",
      "/%uff0e%uff0e/secret.txt",
      "/..;/secret.txt",
      "/%00/../secret.txt",
      "/index.html%00/../../secret.txt",
      std::string("/\0/../secret.txt", 16),
      "http://127.0.0.1/../secret.txt",
      "/leak",
      "/leakdir/secret.txt",
      "/leakdir/site-secret/x.txt",
      "/leakdir",
      "/leakdir/",
      "/outdir",
      "/outdir/",
      "/outdir/index.html",
      "/sibling",
      "/../site-secret/x.txt",
      "/to-hidden",
  };
  for (const auto& target : corpus) {
    SCOPED_TRACE(target);
    for (const std::string_view method : {"GET", "HEAD"}) {
      // The request is put together by hand so that the target stands in the request line exactly
      // as spelled in the table, with nothing normalised or encoded on the way.
      const HttpReply r = http_raw(port_, std::string(method) + " " + target +
                                              " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                              "Connection: close\r\n\r\n");
      // A redirect fails here as well. An ordinary folder such as /assets answers 302, so a 302
      // for /leakdir or /outdir would show that the link had been followed to a folder outside.
      EXPECT_TRUE(r.status == 0 || r.status == 400 || r.status == 404) << method << " " << r.status;
      EXPECT_EQ(r.body.find(secret), std::string::npos);
    }
  }
}

TEST_F(StaticSite, ValidatorsAnswerConditionalRequests) {
  // The tag and the date depend on the file SetUp has just written, so they are read from a first,
  // unconditional answer and the table is built from them.
  const HttpReply first = get("/assets/app.js");
  const std::string etag = first.header("ETag");
  const std::string modified = first.header("Last-Modified");
  // Stops the test if the tag is not a plain quoted one. The rows put W/ in front of it to make
  // the weak form, which makes sense just when the tag is a strong one to begin with.
  ASSERT_TRUE(etag.starts_with('"') && etag.ends_with('"')) << etag;
  ASSERT_TRUE(modified.ends_with(" GMT")) << modified;
  EXPECT_EQ(first.header("Accept-Ranges"), "bytes");

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
  };
  // The rows also fix which header wins. If-Match is judged before If-None-Match and makes
  // If-Unmodified-Since irrelevant; If-None-Match does the same to If-Modified-Since; a Range
  // counts once the preconditions hold. The weak form of the tag is good enough for If-None-Match
  // (304) but not for If-Match (412). The 1970 date stands for a time before the file was written,
  // and a date that cannot be read is ignored.
  const Case cases[] = {
      {"same tag", {{"If-None-Match", etag}}, 304},
      {"weak form of the tag", {{"If-None-Match", "W/" + etag}}, 304},
      {"tag in a list", {{"If-None-Match", "\"x\", " + etag}}, 304},
      {"star", {{"If-None-Match", "*"}}, 304},
      {"other tag", {{"If-None-Match", "\"other\""}}, 200},
      {"not modified since", {{"If-Modified-Since", modified}}, 304},
      {"modified since", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 200},
      {"unreadable date", {{"If-Modified-Since", "yesterday"}}, 200},
      {"tag overrides date", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", modified}}, 200},
      {"if-match: same tag", {{"If-Match", etag}}, 200},
      {"if-match: star", {{"If-Match", "*"}}, 200},
      {"if-match: tag in a list", {{"If-Match", "\"x\", " + etag}}, 200},
      {"if-match: other tag", {{"If-Match", "\"other\""}}, 412},
      {"if-match: weak form never matches", {{"If-Match", "W/" + etag}}, 412},
      {"unmodified since", {{"If-Unmodified-Since", modified}}, 200},
      {"modified after the date", {{"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}, 412},
      {"unreadable unmodified-since", {{"If-Unmodified-Since", "yesterday"}}, 200},
      {"if-match overrides if-unmodified-since",
       {{"If-Match", etag}, {"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}},
       200},
      {"failed if-match before a matching if-none-match", {{"If-Match", "\"other\""}, {"If-None-Match", etag}}, 412},
      {"failed unmodified-since before not-modified-since",
       {{"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}, {"If-Modified-Since", modified}},
       412},
      {"if-match holds, then if-none-match", {{"If-Match", etag}, {"If-None-Match", etag}}, 304},
      {"if-match holds, range served", {{"If-Match", etag}, {"Range", "bytes=0-6"}}, 206},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply r = get("/assets/app.js", c.headers);
    EXPECT_EQ(r.status, c.status);
    // A failed precondition has a text body of its own and is not held to the tag check below,
    // which covers the 200, 206 and 304 answers.
    if (c.status == 412) {
      EXPECT_EQ(r.body, "Precondition Failed\n");
      continue;
    }
    EXPECT_EQ(r.header("ETag"), etag);
    if (c.status == 304) {
      EXPECT_EQ(r.body, "");
    }
  }
  // Preconditions apply to what exists; a missing file stays missing.
  EXPECT_EQ(get("/missing.js", {{"If-Match", "*"}}).status, 404u);

  // A changed file gets a new tag, so the old one no longer matches.
  std::this_thread::sleep_for(10ms);  // mtime granularity; not a wait for an event
  // The new text is one byte shorter than the old (18 against 19), so size and time both change
  // here. A rewrite that keeps the size is tried in FilesKeptInMemoryOverTheWire.
  write_file(site_ / "assets/app.js", "console.log('v2');");
  const HttpReply changed = get("/assets/app.js", {{"If-None-Match", etag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "console.log('v2');");
  EXPECT_NE(changed.header("ETag"), etag);
}

TEST_F(StaticSite, SingleByteRanges) {
  const std::string all = digits(100);
  const std::string etag = get("/assets/digits.txt").header("ETag");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string content_range;
    std::string body;
  };
  // Both ends of a range are inclusive, so 10-19 is ten bytes. A suffix counts from the end: -5
  // starts at 100 - 5 = 95. An end past the file is cut to 99, but a start of 100 is already past
  // the last byte and gives 416 with just the size. Several ranges, a malformed one or a stale
  // If-Range make the server ignore the header and send the whole file with 200.
  const Case cases[] = {
      {"middle", {{"Range", "bytes=10-19"}}, 206, "bytes 10-19/100", all.substr(10, 10)},
      {"suffix", {{"Range", "bytes=-5"}}, 206, "bytes 95-99/100", all.substr(95)},
      {"open end", {{"Range", "bytes=98-"}}, 206, "bytes 98-99/100", all.substr(98)},
      {"clamped end", {{"Range", "bytes=90-500"}}, 206, "bytes 90-99/100", all.substr(90)},
      {"past the end", {{"Range", "bytes=100-"}}, 416, "bytes */100", ""},
      {"zero suffix", {{"Range", "bytes=-0"}}, 416, "bytes */100", ""},
      {"several ranges: whole", {{"Range", "bytes=0-1,4-5"}}, 200, "", all},
      {"malformed: whole", {{"Range", "bytes=x-y"}}, 200, "", all},
      {"if-range current", {{"Range", "bytes=0-3"}, {"If-Range", etag}}, 206, "bytes 0-3/100", all.substr(0, 4)},
      {"if-range stale", {{"Range", "bytes=0-3"}, {"If-Range", "\"stale\""}}, 200, "", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpReply r = get("/assets/digits.txt", c.headers);
    EXPECT_EQ(r.status, c.status);
    // Compared for the 200 rows too, where it must be empty: a whole file must not be labelled as
    // a part.
    EXPECT_EQ(r.header("Content-Range"), c.content_range);
    EXPECT_EQ(r.body, c.body);
    // The length is that of the part sent, not of the file: 10 for the middle row, and 0 for the
    // 416 rows.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
  }
  // An empty file has no byte 0, so even the range that asks for everything cannot be met.
  EXPECT_EQ(get("/assets/empty.txt", {{"Range", "bytes=0-"}}).status, 416u);
}

TEST_F(StaticSite, HeadSendsTheHeadersOfGetWithoutABody) {
  for (const std::string_view target : {"/", "/assets/digits.txt", "/api/health"}) {
    SCOPED_TRACE(std::string(target));
    const HttpReply g = get(target);
    // The Range is sent with HEAD alone, and it must have no effect: for digits.txt the answer
    // stays 200 with a length of 100, as for the plain GET, instead of 206 with a length of 2.
    const HttpReply h = http_request(port_, "HEAD", target, {{"Range", "bytes=0-1"}});
    EXPECT_EQ(h.status, 200u);
    EXPECT_EQ(h.body, "");
    EXPECT_EQ(h.header("Content-Length"), std::to_string(g.body.size()));
    EXPECT_EQ(h.header("Content-Type"), g.header("Content-Type"));
    EXPECT_EQ(h.header("ETag"), g.header("ETag"));
  }
}

TEST_F(StaticSite, CrossOriginPolicy) {
  const std::string origin = "http://192.168.1.20:5173";
  // One target for each kind of answer: a file, the health route, a 404 and a redirect. A page of
  // another origin must be able to read errors as well as successes.
  for (const std::string_view target : {"/index.html", "/api/health", "/missing", "/assets"}) {
    SCOPED_TRACE(std::string(target));
    const HttpReply r = get(target, {{"Origin", origin}});
    // The origin is repeated rather than answered with "*", because browsers refuse the wildcard
    // for requests that carry credentials.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
    const std::string exposed = r.header("Access-Control-Expose-Headers");
    // Goes through the headers that really came and requires each one outside the Access-Control-
    // group to be named in the exposed list. A header newly added to the server's answers fails
    // here until it is listed too. The search is for the exact letters, so upper and lower case
    // must agree.
    for (const auto& [name, value] : r.headers) {
      if (name.starts_with("Access-Control-")) continue;
      EXPECT_NE(exposed.find(name), std::string::npos) << name << " not in " << exposed;
    }
    // The answer differs with the Origin sent, so a cache has to be told not to hand one origin's
    // copy to another.
    EXPECT_NE(r.header("Vary").find("Origin"), std::string::npos);
  }
  const HttpReply plain = get("/index.html");
  EXPECT_FALSE(plain.has("Access-Control-Allow-Origin"));

  // The preflight asks for a method that the server itself refuses elsewhere with 405. What is
  // tested is that the requested method and header names are returned as they were sent.
  const HttpReply pre = http_request(port_, "OPTIONS", "/api/health",
                                     {{"Origin", origin},
                                      {"Access-Control-Request-Method", "PUT"},
                                      {"Access-Control-Request-Headers", "x-custom, content-type"}});
  EXPECT_EQ(pre.status, 200u);
  EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(pre.header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "PUT");
  EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "x-custom, content-type");
  EXPECT_EQ(pre.header("Access-Control-Max-Age"), "3600");
}

// Rewrites the file in place until its change time has moved, so that the two
// versions can be told apart at all.
void rewrite_in_place(const fs::path& p, std::string_view content) {
  // Uses the change time rather than the modification time, since the system sets it itself and a
  // program cannot put it back. The struct starts zeroed, so a failed stat gives the pair (0, 0).
  const auto changed = [&] {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return std::pair(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  };
  const auto before = changed();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // File times may advance in coarse ticks, and two writes within one tick carry the same stamp.
  // Writing again until the stamp differs avoids guessing the length of a tick; the deadline keeps
  // the loop from running forever.
  do {
    write_file(p, content);
  } while (changed() == before && std::chrono::steady_clock::now() < deadline);
  // A failed assertion in a helper returns from the helper alone. The test is marked as failed,
  // but its caller carries on.
  ASSERT_NE(changed(), before);
}

// A second server on the same folder that keeps files in memory from their
// first request: the answers sent from memory are whole and exact, and a file
// changed or removed on disk is seen on the next request.
TEST_F(StaticSite, FilesKeptInMemoryOverTheWire) {
  // The folder is opened separately here because start_on, as used in SetUp, is given no options.
  // It is then moved into listen_static and must not be used afterwards.
  auto folder = StaticFolder::open(site_, {.settle = 0ns});
  ASSERT_TRUE(folder) << folder.error();
  const auto cached_port = listen_static(runtime_.executor(), std::move(*folder), "127.0.0.1", 0);
  ASSERT_TRUE(cached_port) << cached_port.error();

  const std::string v1 = digits(100);
  // The reversed digits have the same length as the original and different bytes, so the size
  // cannot give the change away.
  std::string v2 = v1;
  std::reverse(v2.begin(), v2.end());
  const fs::path file = site_ / "assets/digits.txt";
  // This tag comes from the fixture's first server, while the steps below ask the second one. The
  // "not modified" step therefore also requires both servers to derive the same tag from the same
  // file.
  const std::string etag1 = get("/assets/digits.txt").header("ETag");
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string_view method;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned status;
    std::string body;
    std::string content_length;  // checked when not empty
  };
  // The order matters: a change made by one step stays for the steps after it. The first request
  // loads the file, the next ones are answered from memory, then the file is rewritten, and
  // removal comes last because nothing can be read after it.
  const Step steps[] = {
      {"first", [] {}, "GET", {}, 200, v1, "100"},
      {"from memory", [] {}, "GET", {}, 200, v1, "100"},
      {"range from memory", [] {}, "GET", {{"Range", "bytes=10-19"}}, 206, v1.substr(10, 10), "10"},
      {"head from memory", [] {}, "HEAD", {}, 200, "", "100"},
      {"not modified", [] {}, "GET", {{"If-None-Match", etag1}}, 304, "", ""},
      {"rewritten, same size", [&] { rewrite_in_place(file, v2); }, "GET", {{"If-None-Match", etag1}}, 200, v2, "100"},
      {"removed", [&] { fs::remove(file); }, "GET", {}, 404, "Not Found\n", ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    const HttpReply r = http_request(*cached_port, s.method, "/assets/digits.txt", s.headers);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.body, s.body);
    if (!s.content_length.empty()) {
      EXPECT_EQ(r.header("Content-Length"), s.content_length);
    }
    if (s.status == 200 && s.method == "GET") {
      // Compares two truths: the old tag must come with the old body, and a different tag with the
      // new one. Range, HEAD and 304 answers are left out by the condition above.
      EXPECT_EQ(r.header("ETag") == etag1, s.body == v1);
    }
  }
}

// Runs one asynchronous step of the test client to completion, or fails.
template <class Start>
void step(asio::io_context& io, Start start) {
  bool done = false;
  beast::error_code ec;
  // The extra arguments are accepted and dropped, so one handler fits operations that report just
  // an error, like a connect, and those that add a byte count, like a read.
  start([&](beast::error_code e, auto&&...) {
    ec = e;
    done = true;
  });
  // An io_context that has run out of work counts as stopped, and running it again would return at
  // once. It has to be restarted before each step after the first.
  io.restart();
  io.run_for(5s);
  ASSERT_TRUE(done) << "no completion within the deadline";
  ASSERT_FALSE(ec) << ec.message();
}

TEST_F(StaticSite, WsEcho) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  std::string pong;
  // Beast calls this from within a read, so a pong is noticed when the client next reads, not when
  // it arrives.
  ws.control_callback([&](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::pong) pong = std::string(payload);
  });
  step(io, [&](auto h) {
    beast::get_lowest_layer(ws).async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), h);
  });
  step(io, [&](auto h) { ws.async_handshake("127.0.0.1:" + std::to_string(port_), "/ws", h); });

  beast::flat_buffer buffer;
  auto read = [&] {
    // async_read appends to the buffer. Without emptying it first, the second read would return
    // "echo:hello" followed by the new message.
    buffer.consume(buffer.size());
    step(io, [&](auto h) { ws.async_read(buffer, h); });
    return beast::buffers_to_string(buffer.data());
  };

  ws.text(true);
  step(io, [&](auto h) { ws.async_write(asio::buffer(std::string("hello")), h); });
  EXPECT_EQ(read(), "echo:hello");
  EXPECT_TRUE(ws.got_text());

  // The explicit length of 12 keeps the leading zero byte, at which a C string would end. The
  // bytes are not valid UTF-8, so they can travel in a binary message but not in a text one. They
  // come back unchanged, whereas text gets the "echo:" prefix.
  const std::string bytes("\x00\x01\xff binary \x80", 12);
  ws.binary(true);
  step(io, [&](auto h) { ws.async_write(asio::buffer(bytes), h); });
  EXPECT_EQ(read(), bytes);
  EXPECT_TRUE(ws.got_binary());

  // The ping completes once it is sent, without waiting for its answer. The empty text message
  // that follows gives the client something to read, and the pong is picked up on the way to that
  // echo.
  step(io, [&](auto h) { ws.async_ping("marco", h); });
  ws.text(true);
  step(io, [&](auto h) { ws.async_write(asio::buffer(std::string("")), h); });
  EXPECT_EQ(read(), "echo:");
  EXPECT_EQ(pong, "marco");

  // The code 4000 is from the range left to applications. The close completes when the other
  // side's close frame has come, so reason() below holds what the server answered, not what was
  // sent.
  step(io,
       [&](auto h) { ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(4000), "bye"), h); });
  EXPECT_EQ(ws.reason().code, 4000);
  EXPECT_EQ(std::string_view(ws.reason().reason), "bye") << "the close is answered with the same reason";
}

// ---- serve_start -----------------------------------------------------------

unsigned short free_port() {
  // The system picks the port and the acceptor gives it up on return. Callers rely on nobody
  // listening there afterwards: serve_start has to be able to bind it, and other tests need a port
  // that does not answer.
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  return a.local_endpoint().port();
}

// Lays out a program folder with dist beside the executable, where serve_start finds it; the
// executable is just a path and no such file is made. No server is started here, so a test can
// first choose app_.http_port or alter the folder.
class ServeStart : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.executable = dir_.path() / "bin/parvolo";
    dist_ = dir_.path() / "bin/dist";
    write_file(dist_ / "index.html", "<h1>index</h1>");
    write_file(dist_ / "assets/app.js", "x");
  }

  std::vector<std::string> serve_log() const { return log_.messages("parvolo::serve"); }
  long count(const std::string& prefix) const {
    const auto m = serve_log();
    return std::count_if(m.begin(), m.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  }
  // Matches the whole message, while count() above matches its beginning, for lines that end in a
  // port not known beforehand or in varying text.
  bool logged(const std::string& message) const {
    const auto m = serve_log();
    return std::find(m.begin(), m.end(), message) != m.end();
  }

  test::TempDir dir_;
  fs::path dist_;
  Application app_;
  ServeState state_;
  Runtime runtime_{2};
  test::LogCapture log_;
};

TEST_F(ServeStart, FixedPortFreeIsUsedAndRemembered) {
  app_.http_port = free_port();
  const auto port = serve_start(app_, state_, runtime_.executor());
  ASSERT_TRUE(port) << port.error();
  EXPECT_EQ(*port, app_.http_port);
  EXPECT_TRUE(logged("📁 Base directory résolu: " + dist_.string()));
  EXPECT_TRUE(logged("🔍 Vérification assets dans: " + (dist_ / "assets").string()));
  EXPECT_TRUE(logged("✅ Dossier assets trouvé"));
  EXPECT_TRUE(logged("📋 Contenu du dossier assets/:"));
  EXPECT_TRUE(logged("  📄 app.js"));
  EXPECT_TRUE(logged("✅ http://0.0.0.0:" + std::to_string(*port) + " (fixe)"));
  EXPECT_EQ(http_request(*port, "GET", "/api/health").body, "ok");
  EXPECT_EQ(http_request(*port, "GET", "/").body, "<h1>index</h1>");

  // With the log emptied, the second call must give the same port and write nothing, which shows
  // that it found the running server instead of starting another. The front() in the failure text
  // is evaluated when the check fails, and then the list is not empty.
  log_.clear();
  const auto again = serve_start(app_, state_, runtime_.executor());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *port);
  EXPECT_TRUE(serve_log().empty()) << serve_log().front();
}

TEST_F(ServeStart, FixedPortHeldFallsBackAndNeverTriesItAgain) {
  asio::io_context io;
  // Listening on the system's choice of port makes the fixed port taken for certain. The pointer
  // lets the test release it halfway through.
  auto holder = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  app_.http_port = holder->local_endpoint().port();

  const auto port = serve_start(app_, state_, runtime_.executor());
  ASSERT_TRUE(port) << port.error();
  EXPECT_NE(*port, app_.http_port);
  const std::string warning = "⚠️ bind 0.0.0.0:" + std::to_string(app_.http_port) +
                              " failed: Address already in use — fallback sur port aléatoire";
  const auto records = log_.records();
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const test::LogRecord& r) {
    return r.message == warning && r.level == spdlog::level::warn && r.target == "parvolo::serve";
  })) << warning;
  EXPECT_TRUE(logged("✅ http://127.0.0.1:" + std::to_string(*port) + " (aléatoire)"));
  EXPECT_TRUE(state_.fixed_port_failed);
  EXPECT_EQ(http_request(*port, "GET", "/api/health").body, "ok");

  // The recorded server is gone (a port nobody listens on) and the fixed port is free now.
  holder.reset();
  {
    // The port is state shared with serve_start, hence the lock. Replacing it by a port without a
    // listener makes the remembered server look dead, so the next call has to start a new one.
    std::lock_guard lock(state_.mutex);
    state_.port = free_port();
  }
  log_.clear();
  const auto later = serve_start(app_, state_, runtime_.executor());
  ASSERT_TRUE(later) << later.error();
  // The fixed port could be bound by now, but the failure recorded in state_ still rules it out.
  // The counts below add that no fixed address is announced, no warning is repeated and one new
  // random port is reported.
  EXPECT_NE(*later, app_.http_port);
  EXPECT_EQ(count("✅ http://0.0.0.0:"), 0);
  EXPECT_EQ(count("⚠️"), 0);
  EXPECT_EQ(count("✅ http://127.0.0.1:" + std::to_string(*later) + " (aléatoire)"), 1);
}

// Whoever counts the pages as this computer's own hears of each server that
// listens: the fixed port, or the fallback when the fixed one is taken.
TEST_F(ServeStart, TellsOfEachServerThatListens) {
  const auto heard_from = [&](ServeState& state) {
    std::vector<unsigned short> heard;
    const auto port = serve_start(app_, state, runtime_.executor(), [&](unsigned short p) { heard.push_back(p); });
    EXPECT_TRUE(port) << port.error();
    // The callback must have run exactly once, with the port that serve_start returned, and before
    // it returned, since the list is read here without waiting.
    EXPECT_EQ(heard, std::vector<unsigned short>{port.value_or(0)});
    return heard;
  };
  app_.http_port = free_port();
  EXPECT_EQ(heard_from(state_), std::vector<unsigned short>{app_.http_port});

  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  app_.http_port = holder.local_endpoint().port();
  // A new state is needed: state_ remembers the server started above, and a call with it would
  // return that port without listening again.
  ServeState fresh;
  EXPECT_NE(heard_from(fresh), std::vector<unsigned short>{app_.http_port});
}

// Where other computers find the pages: the fixed port on this computer's
// network addresses, or nowhere once the server fell back to loopback.
TEST_F(ServeStart, PageServerAddressesSayWhereOtherComputersReachThePages) {
  const auto ask = [&](Managed& m) {
    // The answer may come from another thread, so it is collected through a promise. An error
    // becomes text starting with "error:", which is not JSON, so the parse throws and the test
    // fails.
    std::promise<std::string> answer;
    dispatch(m, "page_server_addresses", nlohmann::json::object(),
             [&](CommandResult r) { answer.set_value(r ? result_text(*r) : "error:" + r.error()); });
    return nlohmann::json::parse(answer.get_future().get());
  };
  // Copies app_ as it is at the moment of the call. Set http_port before calling it; a later
  // change does not reach the copy.
  const auto managed = [&] {
    return make_managed(std::make_shared<WsHub>(), make_shared_state(dir_.path() / "event_log.jsonl"),
                        std::make_shared<Application>(app_), runtime_.executor());
  };

  app_.http_port = free_port();
  auto on_lan = managed();
  // No serve_start is sent beforehand, yet the answer must already name the port in use.
  const auto lan = ask(on_lan);
  EXPECT_EQ(lan["port"], app_.http_port);
  EXPECT_EQ(lan["lanReachable"], true);
  ASSERT_TRUE(lan["addresses"].is_array());
  const std::regex ipv4(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
  // A computer with no network address but loopback gives an empty list, and the loop then checks
  // nothing; that is why the list's type is asserted separately.
  for (const auto& a : lan["addresses"]) {
    const std::string text = a;
    EXPECT_TRUE(std::regex_match(text, ipv4)) << text;
    EXPECT_FALSE(text.starts_with("127.")) << "loopback is no address for another computer";
    EXPECT_TRUE(on_lan.origins->check("http://" + text + ":" + std::to_string(app_.http_port), 1).accepted)
        << "a page opened at that address joins the bus";
  }

  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::any(), 0));
  app_.http_port = holder.local_endpoint().port();
  auto local_only = managed();
  const auto local = ask(local_only);
  // With the fixed port held, the pages are on a loopback port. The answer still names that port,
  // but marks it as out of reach and offers no addresses.
  EXPECT_NE(local["port"], app_.http_port);
  EXPECT_EQ(local["lanReachable"], false);
  EXPECT_EQ(local["addresses"], nlohmann::json::array());
}

TEST_F(ServeStart, NoFolderIsTheExactErrorAndStartsNothing) {
  fs::remove_all(dist_);
  const auto port = serve_start(app_, state_, runtime_.executor());
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error(), "Aucun dossier statique trouvé (Resources root ni ../dist)");
  std::lock_guard lock(state_.mutex);
  // A missing folder must leave the state untouched. In particular the fixed port is not marked as
  // failed, so a later call can still try it.
  EXPECT_FALSE(state_.port);
  EXPECT_FALSE(state_.fixed_port_failed);
}

TEST_F(ServeStart, MissingAssetsListsTheFolder) {
  fs::remove_all(dist_ / "assets");
  write_file(dist_ / "timekeeping.html", "t");
  fs::create_directories(dist_ / "img");
  app_.http_port = free_port();
  ASSERT_TRUE(serve_start(app_, state_, runtime_.executor()));
  const auto m = serve_log();
  // The entries are expected in order of name, and a folder differs from a file by its closing
  // slash, not by the sign in front.
  const std::vector<std::string> expected = {"❌ Dossier assets manquant dans: " + dist_.string(),
                                             "📋 Contenu de base_dir:", "  📁 img/", "  📁 index.html",
                                             "  📁 timekeeping.html"};
  // Finds the expected lines as one unbroken run, so a line missing, out of order or slipped in
  // between fails, while other messages before and after are allowed.
  const auto at = std::search(m.begin(), m.end(), expected.begin(), expected.end());
  EXPECT_NE(at, m.end());
}

TEST_F(ServeStart, OverlappingCallsShareOneServer) {
  app_.http_port = free_port();
  // The vector has its full size before the threads start and each thread writes its own element,
  // so the results need no lock. They are read after the joins.
  std::vector<std::expected<unsigned short, std::string>> results(4);
  std::vector<std::thread> callers;
  for (auto& r : results) callers.emplace_back([&] { r = serve_start(app_, state_, runtime_.executor()); });
  for (auto& t : callers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, app_.http_port);
  }
  // The prefix fits both the fixed and the random announcement, so a second server would be
  // counted whichever port it took.
  EXPECT_EQ(count("✅ http://"), 1);
}

TEST_F(ServeStart, ThroughTheCommandTable) {
  app_.http_port = free_port();
  auto app = std::make_shared<Application>(app_);
  Managed managed = make_managed(std::make_shared<WsHub>(), make_shared_state(), app, runtime_.executor());
  std::promise<CommandResult> answer;
  dispatch(managed, "serve_start", nlohmann::json::object(), [&](CommandResult r) { answer.set_value(std::move(r)); });
  auto future = answer.get_future();
  // Bounds the wait, so a command that does not answer fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  const CommandResult r = future.get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(result_text(*r), std::to_string(app_.http_port));
}

TEST(TcpReady, ProbesTheLoopbackPort) {
  asio::io_context io;
  tcp::acceptor listening(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // The acceptor never accepts: the system completes the connection from the listen queue, and
  // that is enough for the probe.
  EXPECT_TRUE(tcp_ready(listening.local_endpoint().port()));
  EXPECT_FALSE(tcp_ready(free_port()));
  EXPECT_FALSE(tcp_ready(0));
}

TEST(StartOn, BindFailureText) {
  asio::io_context io;
  tcp::acceptor holder(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const auto held = holder.local_endpoint().port();
  test::TempDir dir;
  // Gives the server a real folder with an index page, so that the held port is what makes the
  // start fail.
  write_file(dir.path() / "index.html", "x");
  Runtime runtime{1};
  const auto r = start_on(runtime.executor(), dir.path(), "127.0.0.1", held);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "bind 127.0.0.1:" + std::to_string(held) + " failed: Address already in use");
}

}  // namespace
}  // namespace parvolo
