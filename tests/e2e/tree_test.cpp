// SPDX-License-Identifier: MIT
// Directory trees end to end: kw --recursive sends the files under a
// directory, named from the tree's own name; gw makes their directories in
// helper mode and with --create-dirs on a port (and refuses them there
// without it, as the protocol's receiver does), and --output-dir receives
// into another directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/handed_line.h"
#include "tests/support/run_program.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;

// Every regular file below `dir`, with its content, as "path=content".
void files_below(const std::string& dir, const std::string& prefix, std::set<std::string>* out) {
  for (const std::string& name : list_directory(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) files_below(path, prefix + name + "/", out);
    if (S_ISREG(st.st_mode)) out->insert(prefix + name + "=" + read_file(path));
  }
}
std::set<std::string> files_below(const std::string& dir) {
  std::set<std::string> out;
  files_below(dir, "", &out);
  return out;
}

// A tree "proj" in `near`: files at three levels, a link to a file inside,
// a link out of the tree, a link to a directory inside, a FIFO.
void make_tree(const std::string& near) {
  const std::string t = near + "/proj";
  ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/src").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/src/deep").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((t + "/empty").c_str(), 0755), 0);
  write_file(t + "/README", "read me\n");
  write_file(t + "/src/main.c", random_bytes(5000, 61));
  write_file(t + "/src/deep/data.bin", random_bytes(20000, 62));
  write_file(near + "/secret", "outside the tree");
  ASSERT_EQ(symlink("../README", (t + "/src/readme-link").c_str()), 0);
  ASSERT_EQ(symlink("../../secret", (t + "/src/out-link").c_str()), 0);
  ASSERT_EQ(symlink("src", (t + "/src-link").c_str()), 0);
  ASSERT_EQ(mkfifo((t + "/fifo").c_str(), 0644), 0);
}

std::set<std::string> expected_tree(const std::string& near) {
  const std::string t = near + "/proj";
  return {"proj/README=read me\n", "proj/src/main.c=" + read_file(t + "/src/main.c"),
          "proj/src/deep/data.bin=" + read_file(t + "/src/deep/data.bin"), "proj/src/readme-link=read me\n"};
}

// To gw in helper mode, as at a far shell: the tree arrives, its
// directories made; what is no file of the tree is said and not sent.
TEST(Trees, SentWholeToAReceiverInHelperMode) {
  const std::string near = make_temp_dir(), far = make_temp_dir();
  make_tree(near);
  auto line = open_handed_line(LineKind::Pipes, true);
  Program gw = start_helper(kBin + "/gw", {"-P", "-"}, *line, far);
  // From elsewhere: names come from the tree's own, not from the path given.
  ProgramResult kw = run_program(kBin + "/kw", {"-P", line->far.slave_path, "--recursive", near + "/proj/"}, "/");
  ProgramResult r = wait_program(gw, 10000);
  EXPECT_EQ(kw.status, 0) << kw.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_below(far), expected_tree(near));
  const std::string t = near + "/proj";
  for (const std::string& said :
       {t + "/fifo: not a regular file, skipped", t + "/src/out-link: a link that leads out of the tree, not followed",
        t + "/src-link: a link to a directory, not followed"}) {
    EXPECT_NE(kw.err.find("kw: " + said), std::string::npos) << kw.err;
  }
  close_handed_line(*line);
}

// To gw on a port it opens itself: with --create-dirs the tree arrives (and
// with --output-dir it arrives there); with only the protocol's options the
// names whose directories are missing are refused, as before.
TEST(Trees, OnAPortTheDirectoriesNeedCreateDirs) {
  struct Case {
    const char* name;
    std::vector<std::string> gw_args;
    bool into_other;  // --output-dir <other directory>
    bool arrives;
  } cases[] = {
      {"--create-dirs", {"--create-dirs"}, false, true},
      {"--create-dirs --output-dir", {"--create-dirs", "--output-dir"}, true, true},
      {"the protocol's options", {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string near = make_temp_dir(), far = make_temp_dir(), other = make_temp_dir();
    make_tree(near);
    std::vector<std::string> gw_args = c.gw_args;
    if (c.into_other) gw_args.push_back(other);
    harness::Outcome o = harness::transfer({}, {"kw", {"--recursive", "proj"}, near}, {"gw", gw_args, far});
    const std::string into = c.into_other ? other : far;
    if (c.arrives) {
      EXPECT_EQ(o.sender.status, 0) << o.sender.err;
      EXPECT_EQ(o.receiver.status, 0) << o.receiver.err;
      EXPECT_EQ(files_below(into), expected_tree(near));
      if (c.into_other) {
        EXPECT_TRUE(list_directory(far).empty()) << "nothing in the working directory";
      }
    } else {
      EXPECT_EQ(o.receiver.status, 128) << o.receiver.err;
      EXPECT_NE(o.receiver.err.find("gw: cannot open proj/src/main.c: No such file or directory"), std::string::npos)
          << o.receiver.err;
      EXPECT_NE(o.sender.err.find("kw: proj/src/main.c: skipped by the receiver"), std::string::npos) << o.sender.err;
      EXPECT_TRUE(list_directory(far).empty());
    }
  }
}

// An output directory that cannot be used ends gw at once, before the line.
TEST(Trees, OutputDirectoryThatCannotBeUsedEndsGw) {
  const std::string dir = make_temp_dir();
  ProgramResult r = run_program(kBin + "/gw", {"--output-dir", dir + "/none", "-P", dir + "/no-port"}, dir);
  EXPECT_EQ(r.status, 128);
  EXPECT_NE(r.err.find("gw: cannot receive into " + dir + "/none: No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("no-port"), std::string::npos) << "the port is not opened";
}

}  // namespace
