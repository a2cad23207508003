// SPDX-License-Identifier: MIT
// The missing directories of an announced name (kw -f, kw --recursive):
// made with --create-dirs (and in helper mode), one at a time below the
// output directory, never through a symbolic link, with the umask's mode;
// without it the name is refused as before.  The names refused stay
// refused, and --output-dir is where the walk starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "receiver/output_file.h"
#include "tests/receiver/transfer_fixture.h"

namespace {

// A link in place of the directory about to be made, pointing outside.
std::string Outside;
int plant_link_for_directory(int dir, const char* name, mode_t) { return symlinkat(Outside.c_str(), dir, name); }

struct DirectoryCase {
  const char* name;
  const char* announced;
  bool create;          // --create-dirs
  const char* before;   // made in the directory first: "" or "file a", "link sub"
  bool plant;           // a link is put in place of each directory made
  const char* arrives;  // where the file lands, or nullptr when it is refused
  const char* message;  // in the messages when it is refused
};

class Directories : public TransferTest {};

TEST_F(Directories, MadeOneAtATimeNeverThroughALink) {
  Outside = make_temp_dir();
  const DirectoryCase cases[] = {
      {"made", "a/b/c/f", true, "", false, "a/b/c/f", nullptr},
      {"some there already", "a/b/f", true, "dir a", false, "a/b/f", nullptr},
      {"without --create-dirs", "a/b/f", false, "", false, nullptr, "cannot open a/b/f: No such file or directory"},
      {"a file where a directory goes", "a/f", true, "file a", false, nullptr, "cannot open a/f: Not a directory"},
      {"a link among them", "sub/new/f", true, "link sub", false, nullptr,
       "a directory of the name is a symbolic link, not followed"},
      {"a link put in place of the one made", "n/f", true, "", true, nullptr,
       "a directory of the name is a symbolic link, not followed"},
      {"a name that climbs", "a/../../f", true, "", false, nullptr, "file name climbs with \"..\" refused"},
      {"an absolute name", "/tmp/f", true, "", false, nullptr, "absolute file name refused"},
  };
  const mode_t mask = umask(027);
  for (const DirectoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    receiver::CreateDirectories = c.create;
    std::string before = c.before;
    if (before == "dir a") {
      ASSERT_EQ(mkdir("a", 0700), 0);
    } else if (before == "file a") {
      write_file("a", "a file");
    } else if (before == "link sub") {
      ASSERT_EQ(symlink(Outside.c_str(), "sub"), 0);
    }
    if (c.plant) receiver::OutputSystem.mkdir_at = plant_link_for_directory;
    const Bytes data = blocks_player::pattern(3000, 7);
    start_zmodem(c.announced, "3000 0 100644");
    int header = next_header();
    if (c.arrives != nullptr) {
      ASSERT_EQ(header, ZRPOS);
      play_zmodem_file(data);
      EXPECT_EQ(next_header(), ZRINIT);
    } else {
      EXPECT_EQ(header, ZSKIP);
    }
    end_zmodem_session();
    EXPECT_EQ(finish(), OK);
    if (c.arrives != nullptr) {
      EXPECT_EQ(read_file(c.arrives), std::string(data.begin(), data.end()));
      struct stat st;
      ASSERT_EQ(stat("a/b", &st), 0);
      if (before.empty()) {
        EXPECT_EQ(st.st_mode & 07777, 0750u) << "the umask's mode";
      }
    } else {
      EXPECT_NE(messages_.find(c.message), std::string::npos) << messages_;
      EXPECT_EQ(receiver::ExitCode, 128);
    }
    EXPECT_TRUE(list_directory(Outside).empty()) << "nothing made outside";
    if (!c.create) {
      EXPECT_TRUE(list_directory(".").empty()) << "nothing made without --create-dirs";
    }
  }
  umask(mask);
}

// --output-dir: the names start from there, the announced ones and the
// user's (gf's) alike; the working directory gets nothing.
TEST_F(Directories, OutputDirectoryIsWhereNamesStart) {
  const std::string into = make_temp_dir();
  receiver::OutputDirectory = into.c_str();
  receiver::CreateDirectories = true;
  const Bytes data = blocks_player::pattern(2000, 8);
  start_zmodem("sub/f", "2000 0 100644");
  ASSERT_EQ(next_header(), ZRPOS);
  play_zmodem_file(data);
  EXPECT_EQ(next_header(), ZRINIT);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(read_file(into + "/sub/f"), std::string(data.begin(), data.end()));
  EXPECT_TRUE(list_directory(".").empty());
  EXPECT_TRUE(receiver::output_directory_opens());
  receiver::OutputDirectory = "/nonexistent/place";
  EXPECT_FALSE(receiver::output_directory_opens());
  receiver::OutputDirectory = into.c_str();
  receiver::reset_file_state();
  ASSERT_EQ(receiver::open_output("g"), OK);
  EXPECT_EQ(receiver::closeit(), OK);
  EXPECT_TRUE(list_directory(into).count("g") == 1);
  receiver::OutputDirectory = nullptr;
}

}  // namespace
