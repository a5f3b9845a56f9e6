// The line mapping on disk: round trip, atomic replacement, unreadable files.
#include "core/state/mapping_store.hpp"

#include <gtest/gtest.h>

#include "core/platform/atomic_file.hpp"
#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Saves mappings into temporary folders and loads them back, checking the result, the files left
// behind and the errors. Both calls return either a value or an error, and a missing file counts
// as an empty mapping, not as an error.
TEST(MappingStore, SavedEntriesComeBackAndTheFolderHoldsNoTemporaryFile) {
  test::TempDir dir;
  const auto file = dir.path() / "state" / mapping_file_name;
  EXPECT_EQ(load_mapping(file).value().size(), 0u) << "no file yet: no mapping";

  ASSERT_TRUE(save_mapping(file, {{"1", "START"}, {"SS", "Zoé \"Z\""}}));
  // The second save replaces the whole list: "SS" must be gone and "1" must now map to "A", not
  // "START".
  ASSERT_TRUE(save_mapping(file, {{"1", "A"}, {"3", "B"}}));
  const auto back = load_mapping(file);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].source, "1");
  EXPECT_EQ((*back)[0].mapped, "A");
  EXPECT_EQ((*back)[1].mapped, "B");

  // A temporary file left over from either save would make this count 2.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(file.parent_path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(MappingStore, UnreadableFilesAreReportedAndOddEntriesSkipped) {
  test::TempDir dir;
  const auto file = dir.path() / mapping_file_name;
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::size_t entries;
  };
  // A document that is broken as a whole is an error, while one bad entry costs just itself: two
  // entries go in, one comes out.
  const Case cases[] = {
      {"torn JSON", "[{\"source\":\"1\",", false, 0},
      {"not a list", "{\"source\":\"1\",\"mapped\":\"A\"}", false, 0},
      {"entry without mapped skipped", "[{\"source\":\"1\"},{\"source\":\"2\",\"mapped\":\"B\"}]", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_file_atomically(file, c.text));
    const auto got = load_mapping(file);
    ASSERT_EQ(got.has_value(), c.ok);
    if (got) {
      EXPECT_EQ(got->size(), c.entries);
    }
  }
}

TEST(MappingStore, AFolderThatCannotBeMadeIsAnError) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir.path() / "plain", "x"));
  const auto saved = save_mapping(dir.path() / "plain" / mapping_file_name, {{"1", "A"}});
  ASSERT_FALSE(saved);
  // The error has to name the path, so that the operator can see which folder is at fault.
  EXPECT_NE(saved.error().find("plain"), std::string::npos);
}

}  // namespace
}  // namespace parvolo
