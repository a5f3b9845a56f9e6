// The page folder on disk: the boundary under either rule for names, and files
// opened only when they are regular files reached through no link.
#include "core/web/static_files_disk.hpp"

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The paths are compared as names, part by part, and need not exist. "/srv/site-secret" therefore
// lies outside "/srv/site" although its text begins the same. A part starting with a dot is
// refused only below the root, so a root that itself lies in .local still works.
TEST(PathInside, UnderEitherRuleForNames) {
  struct Case {
    const char* name;
    fs::path root;
    fs::path inner;
    bool exact;
    // Folding widens only the comparison of names. The rule for hidden files holds under both, as
    // the .ENV row shows.
    bool folded;
  };
  const Case cases[] = {
      {"the root itself", "/srv/site", "/srv/site", true, true},
      {"a file in a folder", "/srv/site", "/srv/site/assets/app.js", true, true},
      {"a root with a trailing separator", "/srv/site/", "/srv/site/a.txt", true, true},
      {"a hidden file", "/srv/site", "/srv/site/.env", false, false},
      {"a hidden file under a trailing separator", "/srv/site/", "/srv/site/.env", false, false},
      {"a hidden folder on the way", "/srv/site", "/srv/site/assets/.git/config", false, false},
      {"a root inside a hidden folder", "/home/u/.local/site", "/home/u/.local/site/a.txt", true, true},
      {"a sibling with the root's name as prefix", "/srv/site", "/srv/site-secret/x.txt", false, false},
      {"the parent", "/srv/site", "/srv", false, false},
      {"elsewhere", "/srv/site", "/etc/passwd", false, false},
      {"the root named in another case", "/srv/Site", "/srv/SITE/a.txt", false, true},
      {"a drive letter in another case", "c:/site", "C:/site/a.txt", false, true},
      {"a hidden file in another case", "/srv/Site", "/srv/site/.ENV", false, false},
      // Windows compares names letter by letter: ß never becomes SS.
      {"no full case mapping", "/srv/STRASSE", "/srv/stra\u00dfe/a.txt", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(path_inside(c.root, c.inner, NameCase::exact), c.exact);
    EXPECT_EQ(path_inside(c.root, c.inner, NameCase::folded), c.folded);
  }
}

class DiskFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_.path() / "digits.txt", std::ios::binary) << "0123456789";
    // Opening for output is enough to create the file with no bytes in it.
    std::ofstream(dir_.path() / "empty.txt", std::ios::binary);
    fs::create_directory(dir_.path() / "folder");
    // The target is relative to the link's own folder, so it reaches digits.txt whatever the
    // working directory is.
    fs::create_symlink("digits.txt", dir_.path() / "link.txt");
  }

  fs::path at(std::string_view name) const { return dir_.path() / name; }

  test::TempDir dir_;
};

// link.txt leads to a file that opens under its own name, so its refusal is due to the link alone.
// An empty file is still a regular one and opens.
TEST_F(DiskFiles, OnlyRegularFilesReachedThroughNoLinkOpen) {
  struct Case {
    std::string_view name;
    bool opens;
  };
  const Case cases[] = {
      {"digits.txt", true}, {"empty.txt", true}, {"folder", false}, {"link.txt", false}, {"missing.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DiskFile::open_regular(at(c.name)).has_value(), c.opens);
  }
}

TEST_F(DiskFiles, ReadsAtAnOffsetUpToTheEnd) {
  const auto file = DiskFile::open_regular(at("digits.txt"));
  ASSERT_TRUE(file);
  // Larger than the ten bytes on disk, so the short counts below come from the end of the file and
  // not from the buffer.
  char buffer[16] = {};
  EXPECT_EQ(file->read_at(0, buffer, 10), 10);
  EXPECT_EQ(std::string_view(buffer, 10), "0123456789");
  // From offset 7 only 10 - 7 = 3 bytes remain. The buffer keeps older bytes behind them, so the
  // returned count must bound what is used.
  EXPECT_EQ(file->read_at(7, buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string_view(buffer, 3), "789");
  // Starting at the end, or beyond it, gives 0 and not an error.
  EXPECT_EQ(file->read_at(10, buffer, sizeof buffer), 0);
  // This offset needs more than 32 bits. Cut to 32 it would become 0 and return the file's ten
  // bytes.
  EXPECT_EQ(file->read_at(std::uint64_t{1} << 40, buffer, sizeof buffer), 0);
}

// The identity's times are the file's own, counted from 1970 whatever the
// system counts from.
TEST_F(DiskFiles, IdentityIsTheFilesOwn) {
  using namespace std::chrono;
  // The fraction is a whole number of 100 ns steps, the unit of Windows file times, so it can be
  // stored there without rounding.
  const sys_time<nanoseconds> modified = sys_days(2001y / 2 / 3) + 4h + 5min + 6s + 123'456'700ns;
  // file_clock may count from another epoch than the system clock, hence the conversion. The time
  // is set before the file is opened so that the identity includes it.
  fs::last_write_time(at("digits.txt"), file_clock::from_sys(modified));

  const auto file = DiskFile::open_regular(at("digits.txt"));
  ASSERT_TRUE(file);
  const auto identity = file->identity();
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->size, 10u);
  EXPECT_EQ(identity->modified_ns, modified.time_since_epoch().count());
  // The identity taken from the open file and the one taken by path must be equal, or an unchanged
  // file would look changed.
  EXPECT_EQ(identity_at(at("digits.txt")), identity);
  // A link's target is what identity_at() sees.
  EXPECT_EQ(identity_at(at("link.txt")), identity);
  // The two files differ in size, 10 bytes against 0, as well as in time.
  EXPECT_NE(identity_at(at("empty.txt")), identity);
  EXPECT_FALSE(identity_at(at("missing.txt")));
}

TEST_F(DiskFiles, ResolvedPathsFollowLinks) {
  std::error_code ec;
  // Unlike open_regular(), this follows the link, so the result names digits.txt.
  const fs::path real = resolved_path(at("link.txt"), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(real, resolved_path(at("digits.txt"), ec));
  // The root has to be resolved too: if the temporary folder is reached through a link, its
  // unresolved name would not match the start of the real path.
  EXPECT_TRUE(path_inside(resolved_path(dir_.path(), ec), real));
  // Failure is reported through ec and not by an exception, so callers have to check it before
  // using the path.
  resolved_path(at("missing.txt"), ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace parvolo
