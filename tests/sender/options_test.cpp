// SPDX-License-Identifier: MIT
#include "sender/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/state.h"
#include "line/state.h"
#include "sender/settings.h"

namespace {

using sender::ParseResult;

// One row of the table: a command line, the result its parse must give, and a check of the
// settings it leaves behind. The check reads globals, so it holds only until the next row is
// parsed.
struct Case {
  const char* name;
  // Must hold at least the program name, since parse hands its first element to
  // parse_invocation_name before any option is read.
  std::vector<std::string> argv;  // argv[0] included
  ParseResult result;
  // Called for every row, those expecting Usage included, so it must never be left empty: calling
  // an empty std::function throws. A row with nothing to look at gives a lambda that does nothing.
  std::function<void()> check;
};

// Builds the argument vector that main would get and runs the two parsing steps on it. Both
// vectors belong to the caller because the char pointers made here point into the strings of argv;
// with local vectors, a setting that kept such a pointer would dangle by the time the row's check
// reads it.
ParseResult parse(std::vector<std::string>& argv, std::vector<char*>& pointers) {
  // The settings are globals and some of them count up, as Verbose does with each v, so without
  // the two resets a row would start from what the row before it left.
  reset_line_state();
  sender::reset_sender_state();
  pointers.clear();
  // The non-const data() gives the writable, null-terminated char* that main's signature has. The
  // pointers hold only as long as the strings of argv are neither changed nor moved.
  for (std::string& a : argv) pointers.push_back(a.data());
  // The closing null stands where main has argv[argc] and is not counted: {"kw", "f"} makes three
  // pointers, but the count passed below is 2.
  pointers.push_back(nullptr);
  // The name comes before the arguments, on freshly reset settings, because it can select settings
  // itself: a name such as vkj turns on Verbose and YmodemMode.
  sender::parse_invocation_name(pointers[0]);
  return sender::parse_arguments(static_cast<int>(argv.size()), pointers.data());
}

// Copies the parsed list into strings, so that rows compare the text of the names and not the
// addresses of the pointers. With FileCount at 0 the result is empty.
std::vector<std::string> file_list() {
  std::vector<std::string> files;
  for (int i = 0; i < sender::FileCount; ++i) files.emplace_back(sender::FileList[i]);
  return files;
}

TEST(SenderOptions, Table) {
  using namespace sender;
  // The lambdas capture nothing: they name the globals of sender and read them when called, after
  // the row's own parse, not when the table is built.
  const Case cases[] = {
      {.name = "no argument", .argv = {"kw"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "options but nothing to do", .argv = {"kw", "-v"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-vk -P 2",
       .argv = {"kw", "-vk", "-P", "2", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // Both letters of the cluster count, v for Verbose and k for the 1024-byte blklen,
             // and the 2 is used up as the value of -P: only f is left in the file list.
             EXPECT_EQ(PortNumber, 2);
             EXPECT_EQ(Verbose, 1);
             EXPECT_EQ(blklen, 1024);
             EXPECT_EQ(file_list(), std::vector<std::string>{"f"});
           }},
      {.name = "-Pv 2: value is the next argument, v still applies",
       .argv = {"kw", "-Pv", "2", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // P takes the whole next argument even with another letter behind it in the cluster.
             // The v is neither its value nor lost.
             EXPECT_EQ(PortNumber, 2);
             EXPECT_EQ(Verbose, 1);
           }},
      {.name = "-P names a device",
       .argv = {"kw", "-P", "/dev/pts/7", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_STREQ(PortDevice, "/dev/pts/7"); }},
      {.name = "-P x is COM0",
       .argv = {"kw", "-P", "x", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // A value that is neither a number nor a device path is no error: the parse still
             // gives Run, with port 0 and no device name.
             EXPECT_EQ(PortNumber, 0);
             EXPECT_EQ(PortDevice, nullptr);
           }},
      {.name = "-S streams",
       .argv = {"kw", "-S", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_TRUE(StreamWanted); }},
      {.name = "-\\l is -L",
       .argv = {"kw", "-\\l", "100", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(SubpacketLimit, 100); }},
      {.name = "trailing backslash", .argv = {"kw", "-\\", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "two backslashes turn the letter after them",
       .argv = {"kw", "-\\\\l", "100", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(SubpacketLimit, 100); }},
      {.name = "a -v b are three files",
       .argv = {"kw", "a", "-v", "b"},
       .result = ParseResult::Run,
       .check =
           [] {
             // Once the first file is seen, every later argument joins the list, but one that
             // looks like an option is still obeyed. So -v shows up twice, as a file name here and
             // in Verbose below.
             EXPECT_EQ(file_list(), (std::vector<std::string>{"a", "-v", "b"}));
             EXPECT_EQ(Verbose, 1);
           }},
      {.name = "empty arguments before the list",
       .argv = {"kw", "", "a"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(file_list(), std::vector<std::string>{"a"}); }},
      {.name = "- alone is a file",
       .argv = {"kw", "-"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(file_list(), std::vector<std::string>{"-"}); }},
      {.name = "-c last",
       .argv = {"kw", "-c", "ls -l"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(CommandMode, 1);
             EXPECT_STREQ(CommandText, "ls -l");
             // This flag is what tells -c from -i: both set CommandMode to 1, and only -i sets the
             // flag.
             EXPECT_EQ(CommandAckFlag, 0);
           }},
      {.name = "-i last",
       .argv = {"kw", "-i", "ls"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(CommandMode, 1);
             EXPECT_EQ(CommandAckFlag, 1);
           }},
      {.name = "-c not last", .argv = {"kw", "-c", "ls", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-c without value", .argv = {"kw", "-c"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-t missing value", .argv = {"kw", "f", "-t"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-L 23", .argv = {"kw", "-L", "23", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-L x", .argv = {"kw", "-L", "x", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-L 1025", .argv = {"kw", "-L", "1025", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-l 31", .argv = {"kw", "-l", "31", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-l 1025", .argv = {"kw", "-l", "1025", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-l 32",
       .argv = {"kw", "-l", "32", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(Tframlen, 32); }},
      {.name = "-t 9", .argv = {"kw", "-t", "9", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-t 1001", .argv = {"kw", "-t", "1001", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "-t 10",
       .argv = {"kw", "-t", "10", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(ReadTimeout, 10); }},
      {.name = "-t 1000",
       .argv = {"kw", "-t", "1000", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(ReadTimeout, 1000); }},
      {.name = "-w 100",
       .argv = {"kw", "-w", "100", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // 100 is raised to a window of 256. A quarter of that, 64, becomes Txwspac, and as no
             // -L was given it becomes the subpacket limit too.
             EXPECT_EQ(Txwindow, 256u);
             EXPECT_EQ(Txwspac, 64);
             EXPECT_EQ(SubpacketLimit, 64);
           }},
      {.name = "-w 5000",
       .argv = {"kw", "-w", "5000", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // The window is rounded down to a multiple of 64: 5000 / 64 is 78 and a rest, and 78
             // * 64 = 4992. A quarter is 1248, above the 1024 that -L takes at most, so the limit
             // stays 0. In the -L 1024 -w 2048 row the quarter is 512, and it lowers the 1024 that
             // was asked for.
             EXPECT_EQ(Txwindow, 4992u);
             EXPECT_EQ(Txwspac, 1248);
             EXPECT_EQ(SubpacketLimit, 0);
           }},
      {.name = "-w 5000 -L 512",
       .argv = {"kw", "-w", "5000", "-L", "512", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(SubpacketLimit, 512); }},
      {.name = "-L 1024 -w 2048",
       .argv = {"kw", "-L", "1024", "-w", "2048", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(SubpacketLimit, 512); }},
      {.name = "-w -1 is a huge unsigned window",
       .argv = {"kw", "-w", "-1", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(Txwindow, 0xffffffc0u); }},
      {.name = "-q -v",
       .argv = {"kw", "-q", "-v", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // The order of the two options matters: q clears the Verbose count reached so far,
             // and a v after it counts again. QuietMode stays set either way, so here both are 1,
             // while -v -q leaves Verbose at 0.
             EXPECT_EQ(Verbose, 1);
             EXPECT_EQ(QuietMode, 1);
           }},
      {.name = "-v -q",
       .argv = {"kw", "-v", "-q", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(Verbose, 0);
             EXPECT_EQ(QuietMode, 1);
           }},
      {.name = "-r is resume and quiet",
       .argv = {"kw", "-vr", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(ConvOption, 3);
             // The v stands before the r in the same cluster, so a 0 here shows that r clears the
             // count as q does.
             EXPECT_EQ(Verbose, 0);
           }},
      {.name = "management letters",
       .argv = {"kw", "-Y", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(ManageOption, 4);
             EXPECT_EQ(SkipIfAbsent, 1);
           }},
      {.name = "-dd counts",
       .argv = {"kw", "-dd", "-uX", "-a", "-o", "-e", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // Each d adds one, so the cluster -dd gives 2. The remaining letters are given once
             // each, and their settings are checked together to show that none undoes another.
             EXPECT_EQ(DotsToSlashes, 2);
             EXPECT_EQ(SendFullPath, 1);
             EXPECT_EQ(DeleteAfterSend, 1);
             EXPECT_EQ(XmodemMode, 1);
             EXPECT_EQ(AsciiMode, 1);
             EXPECT_EQ(ConvOption, 2);
             EXPECT_EQ(WantCrc32, 0);
             EXPECT_EQ(EscapeControls, 1);
           }},
      {.name = "-B and -C",
       .argv = {"kw", "-B", "115200", "-C", "3", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             EXPECT_EQ(Baudrate, 115200u);
             EXPECT_EQ(CommandTries, 3);
           }},
      {.name = "the letter 2 is unknown", .argv = {"kw", "-2", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "one T alone is enough to run",
       .argv = {"kw", "-T"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(InterruptTest, 1); }},
      {.name = "second T stops the parse",
       .argv = {"kw", "-T", "-PT", "3", "-P", "9"},
       .result = ParseResult::TransparencyTest,
       .check =
           [] {
             // The first T only sets the count to 1 and reading goes on; the second, inside -PT,
             // ends it. The P of that same cluster still gets its value 3, but -P 9 is not
             // reached, so the port stays 3.
             EXPECT_EQ(InterruptTest, 2);
             EXPECT_EQ(PortNumber, 3);
           }},
      {.name = "/usr/bin/vkj",
       .argv = {"/usr/bin/vkj", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // The directory is dropped, the leading v counts as one -v and is taken off the name,
             // and the kj that remains selects YMODEM with 1024-byte blocks.
             EXPECT_EQ(Verbose, 1);
             EXPECT_STREQ(Progname, "kj");
             EXPECT_EQ(YmodemMode, 1);
             EXPECT_EQ(blklen, 1024);
           }},
      {.name = "C:\\BIN\\KJ.EXE selects nothing",
       .argv = {"C:\\BIN\\KJ.EXE", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // A backslash does not separate directories here, so the whole string is the name. It
             // matches no known one, and no mode is set.
             EXPECT_EQ(YmodemMode, 0);
             EXPECT_EQ(XmodemMode, 0);
             EXPECT_STREQ(Progname, "C:\\BIN\\KJ.EXE");
           }},
      {.name = "--kf",
       .argv = {"--kf", "f"},
       .result = ParseResult::Run,
       .check =
           [] {
             // Leading dashes are taken off the name before it is matched, so --kf acts as kf and
             // selects XMODEM.
             EXPECT_EQ(XmodemMode, 1);
             EXPECT_STREQ(Progname, "kf");
           }},
      // --help and --version: whole words where a cluster may stand; the
      // first one ends the reading, a malformed letter before it counts.
      {.name = "--help", .argv = {"kw", "--help"}, .result = ParseResult::Help, .check = [] {}},
      {.name = "--version",
       .argv = {"kj", "--version"},
       .result = ParseResult::Version,
       .check = [] { EXPECT_STREQ(Progname, "kj"); }},
      {.name = "--help after options",
       .argv = {"kw", "-v", "-P", "2", "--help", "-Z"},
       .result = ParseResult::Help,
       .check = [] { EXPECT_EQ(PortNumber, 2); }},
      {.name = "--version after the file list began",
       .argv = {"kw", "f", "--version"},
       .result = ParseResult::Version,
       .check = [] {}},
      {.name = "the first of the two wins",
       .argv = {"kw", "--version", "--help"},
       .result = ParseResult::Version,
       .check = [] {}},
      {.name = "a malformed letter before --help",
       .argv = {"kw", "-Z", "--help"},
       .result = ParseResult::Usage,
       .check = [] {}},
      {.name = "--help as the value of -c",
       .argv = {"kw", "-c", "--help"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_STREQ(CommandText, "--help"); }},
      {.name = "--version as the value of -P",
       .argv = {"kw", "-P", "--version", "f"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_EQ(PortNumber, 0); }},
      {.name = "--helpme is a cluster", .argv = {"kw", "--helpme", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "--help=x is a cluster", .argv = {"kw", "--help=x", "f"}, .result = ParseResult::Usage, .check = [] {}},
      {.name = "--x stays a malformed cluster",
       .argv = {"kw", "--x", "f"},
       .result = ParseResult::Usage,
       .check = [] {}},
      {.name = "--recursive",
       .argv = {"kw", "--recursive", "-v", "tree"},
       .result = ParseResult::Run,
       .check =
           [] {
             // Unlike --help and --version, this word does not end the reading: the -v after it
             // counts, and the list holds only tree.
             EXPECT_TRUE(SendTrees);
             EXPECT_EQ(Verbose, 1);
             EXPECT_EQ(file_list(), std::vector<std::string>{"tree"});
           }},
      {.name = "--recursive after the files, as the other options",
       .argv = {"kw", "tree", "--recursive"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_TRUE(SendTrees); }},
      {.name = "--recursive takes no value",
       .argv = {"kw", "--recursive=yes", "tree"},
       .result = ParseResult::Usage,
       .check = [] {}},
      {.name = "--recursiv is no long option",
       .argv = {"kw", "--recursiv", "tree"},
       .result = ParseResult::Usage,
       .check = [] {}},
      {.name = "--recursive as the value of -c",
       .argv = {"kw", "-c", "--recursive"},
       .result = ParseResult::Run,
       .check = [] { EXPECT_FALSE(SendTrees); }},
      {.name = "long odd arguments",
       .argv = {"kw", std::string(300, 'x'), "-" + std::string(300, 'v')},
       .result = ParseResult::Run,
       .check =
           [] {
             // The cluster has no length limit at this size: each of the 300 letters adds one. It
             // follows a file name, so it is also the second entry of the list, as -v is in the
             // row with a, -v and b.
             EXPECT_EQ(Verbose, 300);
             EXPECT_EQ(FileCount, 2);
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the row is const and parse needs strings it can take writable pointers to.
    std::vector<std::string> argv = c.argv;
    // Declared outside parse so that it lives until the check below has run.
    std::vector<char*> pointers;
    // EXPECT and not ASSERT, so a wrong result still lets the row's check and the rows after it
    // run.
    EXPECT_EQ(parse(argv, pointers), c.result);
    c.check();
  }
  // The last row's strings ended with the loop body, so the reset keeps later tests in this
  // process from starting with its settings or with pointers into those strings.
  reset_line_state();
  sender::reset_sender_state();
}

}  // namespace
