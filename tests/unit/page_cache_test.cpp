// The file service's memory of the folder: whatever happens to a file on disk,
// the next request sees it, and the memory it holds stays within its limits.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "core/web/static_files.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view secret = "TOP-SECRET-OUTSIDE";

void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

std::int64_t change_time(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Rewrites the file in place until its change time has moved: two writes in one
// tick of the file system's clock cannot be told apart, and telling them apart
// is what the case is about.
void rewrite_in_place(const fs::path& p, std::string_view content) {
  const auto before = change_time(p);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    write_file(p, content);
  } while (change_time(p) == before && std::chrono::steady_clock::now() < deadline);
  ASSERT_NE(change_time(p), before);
}

StaticReply get(const StaticFolder& folder, std::string_view target, std::string_view range = {}) {
  return serve_static(folder, StaticRequest{.method = "GET", .target = target, .range = range});
}

std::string header(const StaticReply& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

// site/ is served; outside/ beside it holds the secret.
class CachedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = dir_.path() / "site";
    outside_ = dir_.path() / "outside";
    write_file(site_ / "page.txt", "version-1");
    write_file(site_ / "sub/index.html", "<h1>sub</h1>");
    write_file(outside_ / "secret.txt", std::string(secret));
    write_file(outside_ / "index.html", std::string(secret));
    fs::create_symlink("page.txt", site_ / "alias.txt");
  }

  // No settling time, so that a file is kept from its first request on.
  StaticFolder open(PageCacheLimits limits = {.settle = 0ns}) {
    auto folder = StaticFolder::open(site_, limits);
    EXPECT_TRUE(folder) << folder.error();
    return std::move(*folder);
  }

  test::TempDir dir_;
  fs::path site_;
  fs::path outside_;
};

// Each step changes the disk (or not), then asks again: the answer is what the
// disk holds now, never what was read before.
TEST_F(CachedFolder, EveryChangeOnDiskIsServedOnTheNextRequest) {
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string_view target;
    unsigned status;
    std::string body;  // for 200
  };
  const fs::path page = site_ / "page.txt";
  const Step steps[] = {
      {"first read", [] {}, "/page.txt", 200, "version-1"},
      {"same again", [] {}, "/page.txt", 200, "version-1"},
      {"rewritten in place, same size", [&] { rewrite_in_place(page, "version-2"); }, "/page.txt", 200, "version-2"},
      {"rewritten longer", [&] { rewrite_in_place(page, "version-3 longer"); }, "/page.txt", 200, "version-3 longer"},
      // As a copy that keeps times does: only the change time tells.
      {"rewritten, modification time put back",
       [&] {
         const auto modified = fs::last_write_time(page);
         rewrite_in_place(page, "version-3 LONGER");
         fs::last_write_time(page, modified);
       },
       "/page.txt", 200, "version-3 LONGER"},
      {"replaced by a rename",
       [&] {
         write_file(site_ / "page.tmp", "version-4");
         fs::rename(site_ / "page.tmp", page);
       },
       "/page.txt", 200, "version-4"},
      {"deleted", [&] { fs::remove(page); }, "/page.txt", 404, ""},
      {"created again", [&] { write_file(page, "version-5"); }, "/page.txt", 200, "version-5"},
      {"through a link", [] {}, "/alias.txt", 200, "version-5"},
      {"link now leads outside",
       [&] {
         fs::remove(site_ / "alias.txt");
         fs::create_symlink(outside_ / "secret.txt", site_ / "alias.txt");
       },
       "/alias.txt", 404, ""},
      {"folder index", [] {}, "/sub/", 200, "<h1>sub</h1>"},
      {"folder swapped for a link outside",
       [&] {
         fs::rename(site_ / "sub", dir_.path() / "sub-away");
         fs::create_symlink(outside_, site_ / "sub");
       },
       "/sub/", 404, ""},
      {"folder swapped for a file",
       [&] {
         fs::remove(site_ / "sub");
         write_file(site_ / "sub", "a file");
       },
       "/sub/", 404, ""},
  };
  const StaticFolder folder = open();
  std::string last_etag;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    const StaticReply r = get(folder, s.target);
    EXPECT_EQ(r.status, s.status);
    EXPECT_EQ(r.body.view.find(secret), std::string_view::npos);
    if (s.status != 200) continue;
    EXPECT_EQ(r.body.view, s.body);
    EXPECT_EQ(r.content_length, s.body.size());
    // A new version of a file never keeps the old tag, or a browser holding the
    // old one would be told its copy is current.
    const std::string etag = header(r, "ETag");
    // (The tag is made of size and modification time, so a file that keeps
    // both keeps its tag.)
    if (s.target == "/page.txt" && s.body != "version-1" && s.body != "version-3 LONGER") {
      EXPECT_NE(etag, last_etag);
    }
    if (s.target == "/page.txt") last_etag = etag;
  }
  // Only page.txt is left: the entries that went stale were dropped.
  EXPECT_EQ(folder.cached_bytes(), std::string_view("version-5").size());
}

TEST_F(CachedFolder, AnswersFromMemoryMatchAnswersFromDisk) {
  write_file(site_ / "digits.txt", "0123456789");
  struct Case {
    const char* name;
    std::string_view method;
    std::string_view range;
    std::string_view if_none_match;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"whole", "GET", "", "", 200, "0123456789"},
      {"range", "GET", "bytes=2-4", "", 206, "234"},
      {"suffix", "GET", "bytes=-3", "", 206, "789"},
      {"past the end", "GET", "bytes=10-", "", 416, ""},
      {"head", "HEAD", "", "", 200, ""},
      {"not modified", "GET", "", "*", 304, ""},
  };
  const StaticFolder cached = open();
  const StaticFolder uncached = open({.max_entries = 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StaticRequest request{
        .method = c.method, .target = "/digits.txt", .if_none_match = c.if_none_match, .range = c.range};
    for (int round = 0; round < 2; ++round) {
      const StaticReply memory = serve_static(cached, request);
      const StaticReply disk = serve_static(uncached, request);
      EXPECT_EQ(memory.status, c.status);
      EXPECT_EQ(memory.body.view, c.body);
      EXPECT_EQ(memory.status, disk.status);
      EXPECT_EQ(memory.headers, disk.headers);
      EXPECT_EQ(memory.body.view, disk.body.view);
      EXPECT_EQ(memory.content_length, disk.content_length);
    }
  }
  EXPECT_EQ(cached.cached_bytes(), 10u);
  EXPECT_EQ(uncached.cached_bytes(), 0u);
}

// A copy that keeps times (cp -p, rsync -t, an unpacked bundle) gives a file
// just written an old modification time: only its change time says it is
// fresh, so only that may decide that it has settled.
TEST_F(CachedFolder, AFileWrittenWithAnOldModificationTimeIsNotKeptWhileFresh) {
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  const fs::path page = site_ / "page.txt";
  struct Case {
    const char* name;
    std::function<void()> write;
    std::string_view target;
    std::string body;
  };
  const Case cases[] = {
      {"copied over in place, times kept",
       [&] {
         write_file(page, "copy-in-place");
         fs::last_write_time(page, old_time);
       },
       "/page.txt", "copy-in-place"},
      {"written beside, times set, renamed over",
       [&] {
         write_file(site_ / ".page.txt.part", "renamed-copy");
         fs::last_write_time(site_ / ".page.txt.part", old_time);
         fs::rename(site_ / ".page.txt.part", page);
       },
       "/page.txt", "renamed-copy"},
      {"new file unpacked from a bundle",
       [&] {
         write_file(site_ / "unpacked.txt", "unpacked");
         fs::last_write_time(site_ / "unpacked.txt", old_time);
       },
       "/unpacked.txt", "unpacked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StaticFolder folder = open({.settle = std::chrono::hours(1)});
    c.write();
    const StaticReply first = get(folder, c.target);
    EXPECT_EQ(first.body.view, c.body);
    EXPECT_EQ(folder.cached_bytes(), 0u) << "a file changed a moment ago is read from disk";
    const StaticReply second = get(folder, c.target);
    EXPECT_EQ(second.body.view, c.body);
    EXPECT_NE(second.body.owner, first.body.owner);
  }
}

// Files of 6, 6, 6 and 20 bytes against the limits; a file is kept in memory
// when two answers share one buffer.
TEST_F(CachedFolder, MemoryStaysWithinItsLimits) {
  const std::string six = "abcdef";
  const std::string twenty(20, 'z');
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(site_ / name, six);
  write_file(site_ / "big.txt", twenty);
  struct Case {
    const char* name;
    PageCacheLimits limits;
    std::vector<std::string_view> kept;  // after a.txt, b.txt, c.txt, big.txt in that order
    std::size_t bytes;
  };
  const Case cases[] = {
      {"room for all", {.settle = 0ns}, {"/a.txt", "/b.txt", "/c.txt", "/big.txt"}, 38},
      {"byte cap drops the oldest", {.max_bytes = 13, .settle = 0ns}, {"/b.txt", "/c.txt"}, 12},
      {"entry cap drops the oldest", {.max_entries = 2, .settle = 0ns}, {"/c.txt", "/big.txt"}, 26},
      {"large file read from disk", {.max_file_bytes = 10, .settle = 0ns}, {"/a.txt", "/b.txt", "/c.txt"}, 18},
      {"file larger than the whole cap evicts nothing",
       {.max_bytes = 19, .settle = 0ns},
       {"/a.txt", "/b.txt", "/c.txt"},
       18},
      {"recent change not trusted yet", {.settle = std::chrono::hours(1)}, {}, 0},
  };
  const std::string_view targets[] = {"/a.txt", "/b.txt", "/c.txt", "/big.txt"};
  auto content = [&](std::string_view target) { return target == "/big.txt" ? twenty : six; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StaticFolder folder = open(c.limits);
    std::map<std::string_view, std::shared_ptr<const std::string>> owners;
    for (const auto target : targets) {
      const StaticReply r = get(folder, target);
      EXPECT_EQ(r.body.view, content(target));
      owners[target] = r.body.owner;
    }
    EXPECT_EQ(folder.cached_bytes(), c.bytes);
    // The kept ones first: asking for another file could push them out.
    for (const bool kept : {true, false}) {
      for (const auto target : targets) {
        if ((std::find(c.kept.begin(), c.kept.end(), target) != c.kept.end()) != kept) continue;
        EXPECT_EQ(get(folder, target).body.owner == owners[target], kept) << target;
      }
    }
    // Served right whether kept or not, ranges included.
    for (const auto target : targets) {
      EXPECT_EQ(get(folder, target, "bytes=1-2").body.view, content(target).substr(1, 2)) << target;
      EXPECT_LE(folder.cached_bytes(), c.limits.max_bytes);
    }
  }
}

}  // namespace
}  // namespace parvolo
