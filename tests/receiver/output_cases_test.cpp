// SPDX-License-Identifier: MIT
// What the receiver does with each kind of thing an announced name can meet
// in its directory, with and without leave to replace (-y, ZMCLOB), in
// ZMODEM and YMODEM: it writes only a regular file inside its directory and
// never through a symbolic link, and nothing outside the directory is made
// or changed, whatever is there and whatever is planted while it looks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <string>

#include "receiver/output_file.h"
#include "tests/receiver/transfer_fixture.h"

namespace {

enum class Target {
  Absent,               // nothing there yet
  PlainFile,            // a regular file holding "old"
  LinkLast,             // a symbolic link to a file outside
  LinkInDirectory,      // the name is sub/t, and sub a symbolic link to the directory outside
  DanglingLink,         // a symbolic link to a name outside that does not exist
  Fifo,                 // a FIFO (no reader: an open for writing would wait for ever)
  Device,               // the null device's node
  Socket,               // a socket's node
  PlantedBeforeOpen,    // nothing there when looked at; a link to outside planted just before the open
  PlantedBeforeRename,  // a plain file, swapped for a link to outside just before the replacement is renamed
};

enum class Outcome { Written, Exists, NotRegular, LinkInPath };

struct TargetCase {
  const char* name;
  Target target;
  Outcome without_leave;  // neither -y nor ZMCLOB
  Outcome with_leave;     // -y or ZMCLOB
};

const TargetCase kTargets[] = {
    {"Absent", Target::Absent, Outcome::Written, Outcome::Written},
    {"PlainFile", Target::PlainFile, Outcome::Exists, Outcome::Written},
    {"LinkLast", Target::LinkLast, Outcome::Exists, Outcome::NotRegular},
    {"LinkInDirectory", Target::LinkInDirectory, Outcome::LinkInPath, Outcome::LinkInPath},
    {"DanglingLink", Target::DanglingLink, Outcome::Exists, Outcome::NotRegular},
    {"Fifo", Target::Fifo, Outcome::Exists, Outcome::NotRegular},
    {"Device", Target::Device, Outcome::Exists, Outcome::NotRegular},
    {"Socket", Target::Socket, Outcome::Exists, Outcome::NotRegular},
    {"PlantedBeforeOpen", Target::PlantedBeforeOpen, Outcome::Exists, Outcome::NotRegular},
    // The rename replaces the planted link itself: the file outside is not
    // touched, and the name holds the received file.
    {"PlantedBeforeRename", Target::PlantedBeforeRename, Outcome::Exists, Outcome::Written},
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

enum class Leave { None, OverwriteOption, Clobber };

struct Way {
  const char* name;
  bool zmodem;
  Leave leave;
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

const Way kWays[] = {
    {"Ymodem", false, Leave::None},          {"YmodemWithY", false, Leave::OverwriteOption},
    {"Zmodem", true, Leave::None},           {"ZmodemWithY", true, Leave::OverwriteOption},
    {"ZmodemClobber", true, Leave::Clobber},
};

// The link the hooks plant, and whether they have.
std::string PlantedTarget;
bool Planted = false;

int plant_before_open(int dir, const char* name, int flags, mode_t mode) {
  if (!Planted && (flags & O_CREAT) != 0 && std::strcmp(name, "t") == 0) {
    Planted = symlinkat(PlantedTarget.c_str(), dir, name) == 0;
  }
  return openat(dir, name, flags, mode);
}

int plant_before_rename(int from_dir, const char* from, int to_dir, const char* to) {
  if (!Planted) Planted = unlinkat(to_dir, to, 0) == 0 && symlinkat(PlantedTarget.c_str(), to_dir, to) == 0;
  return renameat(from_dir, from, to_dir, to);
}

// Every name below `dir` with its kind and content (a link's target), as a
// listing to compare before and after.
void snapshot(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>* out) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string path = dir + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string what;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t len = readlink(path.c_str(), target, sizeof target);
      what = "link " + std::string(target, len > 0 ? static_cast<std::size_t>(len) : 0);
    } else if (S_ISREG(st.st_mode)) {
      what = "file " + read_file(path);
    } else if (S_ISDIR(st.st_mode)) {
      what = "dir";
      snapshot(path, prefix + n + "/", out);
    } else {
      what = "other";
    }
    (*out)[prefix + n] = what;
  }
  closedir(d);
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  snapshot(dir, "", &out);
  return out;
}

class OutputCaseTest : public TransferTest, public ::testing::WithParamInterface<std::tuple<TargetCase, Way>> {
 protected:
  void TearDown() override {
    TransferTest::TearDown();
    Planted = false;
  }

  // Sets the target up under "t"; false when this system does not allow it.
  bool set_up(Target target) {
    const std::string victim = outside_ + "/victim";
    write_file(victim, "outside");
    PlantedTarget = victim;
    switch (target) {
      case Target::Absent: return true;
      case Target::PlainFile:
      case Target::PlantedBeforeRename: write_file("t", "old"); break;
      case Target::LinkLast: return symlink(victim.c_str(), "t") == 0;
      case Target::LinkInDirectory: return symlink(outside_.c_str(), "sub") == 0;
      case Target::DanglingLink: return symlink((outside_ + "/none").c_str(), "t") == 0;
      case Target::Fifo: return mkfifo("t", 0644) == 0;
      case Target::Device: return mknod("t", S_IFCHR | 0666, makedev(1, 3)) == 0;
      case Target::Socket: {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "t");
        bool made = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (s >= 0) close(s);
        return made;
      }
      case Target::PlantedBeforeOpen: receiver::OutputSystem.open_at = plant_before_open; break;
    }
    if (target == Target::PlantedBeforeRename) receiver::OutputSystem.rename_at = plant_before_rename;
    return true;
  }

  std::string outside_ = make_temp_dir();
};

const char* message_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::Written: return nullptr;
    case Outcome::Exists: return "exists, not overwritten";
    case Outcome::NotRegular: return "not a regular file, not written";
    case Outcome::LinkInPath: return "a directory of the name is a symbolic link, not followed";
  }
  return nullptr;
}

TEST_P(OutputCaseTest, WrittenOnlyAsTheRulesSay) {
  const TargetCase& c = std::get<0>(GetParam());
  const Way& way = std::get<1>(GetParam());
  if (!set_up(c.target)) GTEST_SKIP() << "this system does not let the test make " << c.name;
  const std::string name = c.target == Target::LinkInDirectory ? "sub/t" : "t";
  const Outcome expected = way.leave == Leave::None ? c.without_leave : c.with_leave;
  const std::map<std::string, std::string> outside_before = snapshot(outside_);
  std::map<std::string, std::string> inside_before = snapshot(dir_);
  receiver::OverwriteFiles = way.leave == Leave::OverwriteOption ? 1 : 0;
  const Bytes data = blocks_player::pattern(300, 5);
  const std::string info = std::to_string(data.size()) + " 0 100644";

  bool acknowledged = false;
  int result = ERROR;
  if (way.zmodem) {
    start_zmodem(name, info, way.leave == Leave::Clobber ? ZMCLOB : 0);
    int header = next_header();
    if (header == ZRPOS) {
      play_zmodem_file(data);
      acknowledged = next_header() == ZRINIT;
    } else {
      EXPECT_EQ(header, ZSKIP) << "a refused file is skipped";
    }
    end_zmodem_session();
    result = finish();
    EXPECT_EQ(result, OK) << "ZMODEM goes on after a refused file";
  } else {
    if (ymodem_offer_accepted(name, info)) {
      acknowledged = play_ymodem_data(data) && answer() == blocks_player::kAck;
      end_ymodem_batch();
    }
    result = finish();
  }

  EXPECT_EQ(snapshot(outside_), outside_before) << "nothing outside is made or changed";
  if (expected == Outcome::Written) {
    EXPECT_TRUE(acknowledged);
    EXPECT_EQ(result, OK) << messages_;
    EXPECT_EQ(messages_, "");
    inside_before["t"] = "file " + std::string(data.begin(), data.end());
    EXPECT_EQ(snapshot(dir_), inside_before) << "the file, and no temporary file beside it";
  } else {
    EXPECT_FALSE(acknowledged);
    if (!way.zmodem) {
      EXPECT_EQ(result, ERROR) << "a refused file ends a YMODEM batch";
    }
    EXPECT_NE(messages_.find(message_of(expected)), std::string::npos) << messages_;
    if (c.target == Target::PlantedBeforeOpen) inside_before["t"] = "link " + PlantedTarget;
    EXPECT_EQ(snapshot(dir_), inside_before) << "nothing inside is made or changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OutputCaseTest, ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::ValuesIn(kWays)),
    [](const auto& row) { return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name; });

}  // namespace
