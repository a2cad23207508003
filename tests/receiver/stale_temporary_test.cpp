// SPDX-License-Identifier: MIT
// The temporary files that a receiver ended by SIGKILL leaves beside the
// files it replaced: before the next replacement in that directory the
// receiver removes those that are certainly stale, says so, and leaves
// everything else alone; while it writes its own, it holds its lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "tests/support/in_temp_dir.h"
#include "tests/support/run_program.h"

namespace {

// A process id that no process has: a child that ended and was reaped.
pid_t ended_process() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return child;
}

std::string temporary(pid_t pid, int n) { return ".gw" + std::to_string(pid) + "-" + std::to_string(n) + ".part"; }

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

enum class Kind {
  Plain,       // a regular file of one link, this user's
  Directory,   // a directory of that name
  Link,        // a symbolic link of that name to a regular file
  TwoLinks,    // a regular file with a second name
  OtherOwner,  // another user's file (only where this user may give one away)
  Locked,      // a regular file whose lock some process holds
};

struct Candidate {
  const char* why;
  std::string name;
  Kind kind;
  bool removed;
};

class StaleTemporary : public ::testing::Test {
 protected:
  void SetUp() override { receiver::reset_receiver_state(); }
  void TearDown() override { receiver::reset_receiver_state(); }
};

TEST_F(StaleTemporary, OnlyCertainlyStaleOnesAreRemoved) {
  InTempDir here;
  ASSERT_EQ(mkdir("sub", 0755), 0);
  write_file("sub/t", "old");
  write_file("elsewhere", "x");
  const pid_t ended = ended_process();
  const pid_t running = getppid();
  std::vector<Candidate> candidates = {
      {"an ended receiver's", temporary(ended, 0), Kind::Plain, true},
      {"another try's number", temporary(ended, 99), Kind::Plain, true},
      {"this process's pid, not its file", temporary(getpid(), 7), Kind::Plain, true},
      {"a process that runs", temporary(running, 0), Kind::Plain, false},
      {"held by a receiver elsewhere", temporary(ended, 1), Kind::Locked, false},
      {"a second name", temporary(ended, 2), Kind::TwoLinks, false},
      {"a directory", temporary(ended, 3), Kind::Directory, false},
      {"a symbolic link", temporary(ended, 4), Kind::Link, false},
      {"a leading zero", ".gw0" + std::to_string(ended) + "-0.part", Kind::Plain, false},
      {"a try number beyond the tries", temporary(ended, receiver_limits::kTemporaryTries), Kind::Plain, false},
      {"more after the name", temporary(ended, 5) + "x", Kind::Plain, false},
      {"no pid", ".gw-0.part", Kind::Plain, false},
      {"no dot", "gw" + std::to_string(ended) + "-0.part", Kind::Plain, false},
  };
  if (geteuid() == 0) candidates.push_back({"another user's", temporary(ended, 6), Kind::OtherOwner, false});
  std::vector<int> locks;
  for (const Candidate& c : candidates) {
    const std::string path = "sub/" + c.name;
    switch (c.kind) {
      case Kind::Directory: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
      case Kind::Link: ASSERT_EQ(symlink("../elsewhere", path.c_str()), 0); break;
      default: write_file(path, "partial"); break;
    }
    if (c.kind == Kind::TwoLinks) {
      ASSERT_EQ(link(path.c_str(), (path + ".other").c_str()), 0);
    }
    if (c.kind == Kind::OtherOwner) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    if (c.kind == Kind::Locked) {
      int fd = open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
      locks.push_back(fd);
    }
  }

  ::testing::internal::CaptureStderr();
  ASSERT_EQ(receiver::open_output_file("sub/t", true, receiver::OutputMode::Replace, nullptr),
            receiver::OutputOutcome::Opened);
  const std::string messages = ::testing::internal::GetCapturedStderr();

  // This receiver's own temporary file is locked while it is written.
  const std::string own = "sub/" + temporary(getpid(), 0);
  int fd = open(own.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << own;
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(fd);
  EXPECT_TRUE(receiver::abandon_output(false));
  for (int lock : locks) close(lock);

  for (const Candidate& c : candidates) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(exists("sub/" + c.name), !c.removed);
    const std::string line = "\r\ngw: sub/" + c.name +
                             ": removed, the temporary file of a receiver that no longer runs\r\n";
    EXPECT_EQ(messages.find(line) != std::string::npos, c.removed) << messages;
  }
  EXPECT_EQ(read_file("sub/t"), "old");
  EXPECT_FALSE(exists(own));
  EXPECT_EQ(read_file("elsewhere"), "x");
}

// Nothing is looked for where no file is replaced: a new file, or one that
// is kept because it exists.
TEST_F(StaleTemporary, OnlyAReplacementLooks) {
  InTempDir here;
  const std::string stale = temporary(ended_process(), 0);
  write_file(stale, "partial");
  write_file("kept", "old");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(receiver::open_output_file("new", true, receiver::OutputMode::Replace, nullptr),
            receiver::OutputOutcome::Opened);
  EXPECT_TRUE(receiver::abandon_output(true));
  EXPECT_EQ(receiver::open_output_file("kept", true, receiver::OutputMode::Create, nullptr),
            receiver::OutputOutcome::Exists);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(exists(stale));
}

}  // namespace
