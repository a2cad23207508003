// SPDX-License-Identifier: MIT
// The log files of both programs ("kwlog", "gwlog" in the working directory)
// when someone else who can write there has put something in their place: a
// link to a file elsewhere, a FIFO.  The log is never written through them:
// the program ends at once with status 128, before it touches the line, and
// the file elsewhere stays as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;

enum class Planted { SymbolicLink, DanglingLink, HardLink, Fifo };

struct LogCase {
  const char* name;
  Planted planted;
};

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(LogFile, NeverWrittenThroughALinkOrAFifo) {
  const LogCase cases[] = {
      {"symbolic link to a file elsewhere", Planted::SymbolicLink},
      {"symbolic link to a name elsewhere that does not exist", Planted::DanglingLink},
      {"hard link to a file elsewhere", Planted::HardLink},
      {"FIFO without a reader", Planted::Fifo},
  };
  struct Program {
    const char* program;
    const char* log;
    std::vector<std::string> args;  // after -v -P <line>
  };
  const Program programs[] = {{"kw", "kwlog", {"f"}}, {"gw", "gwlog", {}}};
  for (const Program& p : programs) {
    for (const LogCase& c : cases) {
      SCOPED_TRACE(std::string(p.program) + ": " + c.name);
      PtyPair pair = open_pty_pair();
      const std::string dir = make_temp_dir(), elsewhere = make_temp_dir();
      const std::string log = dir + "/" + p.log, target = elsewhere + "/target";
      const std::string kept = "x;touch P;#\n";
      if (c.planted != Planted::DanglingLink) write_file(target, kept);
      switch (c.planted) {
        case Planted::SymbolicLink:
        case Planted::DanglingLink: ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0); break;
        case Planted::HardLink: ASSERT_EQ(link(target.c_str(), log.c_str()), 0); break;
        case Planted::Fifo: ASSERT_EQ(mkfifo(log.c_str(), 0644), 0); break;
      }
      std::vector<std::string> args = {"-v", "-P", pair.slave_path};
      args.insert(args.end(), p.args.begin(), p.args.end());
      auto begin = std::chrono::steady_clock::now();
      ProgramResult r = run_program(kBin + "/" + p.program, args, dir, {}, "", 5000);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      EXPECT_FALSE(r.timed_out);
      EXPECT_LT(took, 2.0) << "the open does not wait";
      EXPECT_EQ(r.status, 128) << r.err;
      EXPECT_EQ(r.out, std::string("Can't open log file ") + p.log + "\n");
      EXPECT_TRUE(read_until_quiet(pair.master, 100).empty()) << "the line is not touched";
      if (c.planted == Planted::DanglingLink) {
        EXPECT_FALSE(exists(target)) << "no file made elsewhere";
      } else if (c.planted != Planted::Fifo) {
        EXPECT_EQ(read_file(target), kept);
      }
      close_pty_pair(pair);
    }
  }
}

}  // namespace
