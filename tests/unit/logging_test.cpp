// The log file: size rule at start, append mode and the line format.
#include "core/platform/logging.hpp"

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

// Points the log at a temporary folder, writes through the loggers, then reads the file back as
// raw bytes to check what reached the disk. setup_logging runs before a test writes its lines, and
// it runs again in the same process with a new folder for the next case, so a later call has to
// redirect the loggers. Nothing is flushed before reading: a line must be in the file once its log
// call returns.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Logging, SizeRuleAtStart) {
  struct Case {
    const char* name;
    std::size_t existing;
    bool kept;
  };
  const Case cases[] = {{"exactly the limit is kept", 40'000, true},
                        {"one byte over starts anew", 40'001, false},
                        {"small file is appended to", 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto file = dir.path() / "logs" / log_file_name;
    std::filesystem::create_directories(file.parent_path());
    // The unnamed stream closes at the end of the statement, so the full size is on disk before
    // setup_logging looks at it.
    std::ofstream(file) << std::string(c.existing, 'x');
    ASSERT_TRUE(setup_logging(dir.path() / "logs"));
    log_main()->info("after start");
    const auto content = read_file(file);
    // With 40,001 bytes the file starts anew and begins with a log line, so the run of x is gone.
    EXPECT_EQ(content.starts_with(std::string(c.existing, 'x')), c.kept);
    EXPECT_NE(content.find("after start"), std::string::npos);
  }
}

TEST(Logging, LineFormatInUtcWithUpperCaseLevelsAndTargets) {
  test::TempDir dir;
  ASSERT_TRUE(setup_logging(dir.path()));
  log_main()->error("un");
  log_main()->warn("deux");
  log_serve()->info("trois");
  log_main()->debug("quatre");
  log_main()->trace("dropped");
  const auto content = read_file(dir.path() / log_file_name);
  const std::regex line(
      R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[(parvolo|parvolo::serve)\]\[(ERROR|WARN|INFO|DEBUG)\] \S+\n)");
  std::string expected_levels;
  std::size_t lines = 0;
  for (std::sregex_iterator it(content.begin(), content.end(), line), end; it != end; ++it, ++lines) {
    expected_levels += (*it)[1].str() + "/" + (*it)[2].str() + " ";
  }
  // Joining the matches checks order, logger name and level at once; a line in another format
  // would not match and would be absent here.
  EXPECT_EQ(expected_levels, "parvolo/ERROR parvolo/WARN parvolo::serve/INFO parvolo/DEBUG ") << content;
  EXPECT_EQ(content.find("dropped"), std::string::npos);

  // UTC: the date and time stamp match gmtime, not the local zone.
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char day[16];
  std::strftime(day, sizeof day, "[%Y-%m-%d]", &utc);
  EXPECT_TRUE(content.starts_with(day)) << content;
}

TEST(Logging, UnwritableFolderFailsTheSetUp) {
  test::TempDir dir;
  // A plain file stands where a parent folder is needed, so "logs" cannot be created below it.
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(setup_logging(dir.path() / "file" / "logs"));
}

}  // namespace
}  // namespace parvolo
