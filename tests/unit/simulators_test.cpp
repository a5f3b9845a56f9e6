// Simulator announcements: the file's text read back strictly, and the
// listing that trusts only this user's folder and drops dead simulators.
#include "core/device/simulators.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.hpp"

namespace parvolo {
namespace {

namespace fs = std::filesystem;

// The round trip shows that writer and reader agree. The table then breaks the format in one place
// per row: the pid must be a whole number above zero, and the port an absolute path of limited
// length with no control characters.
TEST(SimAnnouncement, ReadsBackWhatItWritesAndNothingHalfMade) {
  const SimAnnouncement a{4242, "/dev/pts/5"};
  const auto back = parse_announcement(format_announcement(a));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_EQ(back->port, "/dev/pts/5");

  struct Case {
    const char* name;
    // A std::string and not a const char*, which would end at the NUL byte one of the rows
    // contains.
    std::string text;
  };
  const Case refused[] = {
      {"empty", ""},
      {"no port", "pid 12\n"},
      {"no pid", "port /dev/pts/1\n"},
      {"pid zero", "pid 0\nport /dev/pts/1\n"},
      {"negative pid", "pid -3\nport /dev/pts/1\n"},
      {"pid with junk", "pid 12x\nport /dev/pts/1\n"},
      {"relative port", "pid 12\nport pts/1\n"},
      {"empty port", "pid 12\nport \n"},
      {"port with a carriage return", "pid 12\nport /dev/pts/1\r\n"},
      {"port with a NUL", std::string("pid 12\nport /dev/p\0ts\n", 23)},
      {"overlong port", "pid 12\nport /" + std::string(2000, 'x') + "\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_announcement(c.text), std::nullopt);
  }
}

TEST(SimAnnouncement, FileNamesAndFolder) {
  EXPECT_EQ(announcement_file_name(77), "tbox-sim-77");
  EXPECT_EQ(announcement_pid("tbox-sim-77"), 77);
  // The whole rest of the name must be digits, so a file with a suffix is not taken for an
  // announcement.
  EXPECT_EQ(announcement_pid("tbox-sim-77.new"), std::nullopt);
  EXPECT_EQ(announcement_pid("tbox-sim-"), std::nullopt);
  EXPECT_EQ(announcement_pid("other-77"), std::nullopt);
  EXPECT_EQ(announcement_dir("/run/user/1000", 1000), fs::path("/run/user/1000/parvolo"));
  // Unset or relative: a folder of the user's own under /tmp.
  EXPECT_EQ(announcement_dir(nullptr, 1000), fs::path("/tmp/parvolo-1000"));
  // A relative folder is ignored just like an unset one, and the user's number keeps the folders
  // under /tmp apart.
  EXPECT_EQ(announcement_dir("run", 0), fs::path("/tmp/parvolo-0"));
}

class Announcements : public ::testing::Test {
 protected:
  test::TempDir temp_;
  fs::path dir_ = temp_.path() / "parvolo";

  void SetUp() override {
    fs::create_directory(dir_);
    // create_directory leaves the mode to the umask, which may allow others to write.
    // live_simulators() does not read such a folder, so the mode is set outright.
    fs::permissions(dir_, fs::perms::owner_all);
  }

  // The stream closes at the end of the statement, so the text is on file before the folder is
  // listed.
  void write(long pid, const std::string& text) { std::ofstream(dir_ / announcement_file_name(pid)) << text; }

  // A pid that was in use a moment ago and is free now.
  static long dead_pid() {
    // The child leaves through _exit so that it runs none of the test program's exit handlers and
    // flushes no copied buffers. The parent must wait for it, because an unreaped child still
    // occupies its pid. The number could in principle be given out again later.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }
};

TEST_F(Announcements, DeadSimulatorsAreDroppedAndTheirFilesRemoved) {
  const long dead = dead_pid();
  write(dead, format_announcement({dead, "/dev/pts/9"}));
  // A live process that is not a simulator (this test) counts as gone too.
  write(::getpid(), format_announcement({::getpid(), "/dev/pts/8"}));
  std::ofstream(dir_ / "notes.txt") << "kept";

  // The listing itself does the removing, so the checks below depend on this call having run.
  EXPECT_TRUE(live_simulators(dir_).empty());
  EXPECT_FALSE(fs::exists(dir_ / announcement_file_name(dead)));
  EXPECT_FALSE(fs::exists(dir_ / announcement_file_name(::getpid())));
  EXPECT_TRUE(fs::exists(dir_ / "notes.txt")) << "only announcement files are removed";
}

TEST_F(Announcements, AFolderOthersCanWriteIsNotRead) {
  const long dead = dead_pid();
  write(dead, format_announcement({dead, "/dev/pts/9"}));
  // Write permission for others is enough to rule the folder out; the contents are the same kind
  // as in the test above.
  fs::permissions(dir_, fs::perms::others_write | fs::perms::others_exec, fs::perm_options::add);
  EXPECT_TRUE(live_simulators(dir_).empty());
  // The pid is dead, so this file would have been removed had the folder been read. Its survival
  // tells "not read" apart from "read and found empty".
  EXPECT_TRUE(fs::exists(dir_ / announcement_file_name(dead))) << "nothing is removed from a folder not ours alone";
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(live_simulators(temp_.path() / "missing").empty());
}

}  // namespace
}  // namespace parvolo
