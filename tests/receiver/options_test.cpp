// SPDX-License-Identifier: MIT
// The receiver's command line: invocation names, option letters, the file
// argument and the usage tests.
#include "receiver/options.h"

#include <cstring>

#include "tests/receiver/fixture.h"
#include "tests/support/usage_texts.h"

namespace {

// Runs argument lists through the receiver's two parsing steps and checks both the returned result
// and the settings they leave behind. CommandLine turns a list of strings into a writable argv,
// and its parse() reads the invocation name, then the remaining arguments, and hands back a
// Parsed. The settings are globals shared by the whole test program, so the Options fixture resets
// them around each test, and a test that parses several lines resets them again in between. Plain
// combinations of letters and names are rows of one table, while value ranges, backslashes, ports
// and long options have tests of their own.
struct Parsed {
  receiver::ParseResult result;
  const char* file_name;
  int file_count;
};

// Keeps the argument texts alive and writable (a '\' changes them in place).
class CommandLine {
 public:
  // The strings are copied first and pointed at afterwards, because growing texts_ later could
  // move them and leave argv_ dangling. A copy of a CommandLine would still point into the texts
  // of the first one, so pass it by reference.
  explicit CommandLine(const std::vector<std::string>& args) : texts_(args) {
    for (std::string& t : texts_) argv_.push_back(t.data());
    // The closing null matches what main() receives, where argv[argc] is null.
    argv_.push_back(nullptr);
  }
  // The name goes first because its effects must be in place when the arguments are judged: one
  // file name is accepted after gf but is a usage error after gw. The list needs at least argv[0].
  // Use a fresh object for each parse, since reading a '\' alters the texts.
  Parsed parse() {
    receiver::parse_invocation_name(argv_[0]);
    // Zeroed so that file_name and file_count hold null and 0, not garbage, should the parser
    // return before setting them.
    Parsed p{};
    // The count comes from texts_ and not argv_, which is one longer because of the closing null.
    p.result = receiver::parse_arguments(static_cast<int>(texts_.size()), argv_.data(), &p.file_name, &p.file_count);
    return p;
  }

 private:
  // Must not change size after construction, since argv_ points into these strings.
  std::vector<std::string> texts_;
  std::vector<char*> argv_;
};

// Resetting before a test guards against settings left by other suites in the same program, and
// resetting after it keeps this test's settings from reaching them.
class Options : public ::testing::Test {
 protected:
  void SetUp() override { reset_all_state(); }
  void TearDown() override { reset_all_state(); }
};

constexpr auto kRun = receiver::ParseResult::Run;
constexpr auto kUsage = receiver::ParseResult::Usage;
constexpr auto kHelp = receiver::ParseResult::Help;
constexpr auto kVersion = receiver::ParseResult::Version;

// One command line and all that is expected of it. The rows use designated initializers, so they
// must name the fields in the order declared here, and a field left out would silently expect zero
// or null.
struct LineCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char* name;
  std::vector<std::string> args;  // argv[0] first
  receiver::ParseResult result;
  const char* progname;
  // verbose is a count, not a flag: "vgw -vv -v" expects 1 + 2 + 1 = 4.
  int batch, ymodem_only, verbose, quiet, file_count;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from Options.
class LineTest : public Options, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, SettingsFollowTheCommandLine) {
  const LineCase& c = GetParam();
  // A named variable, so that the argument texts outlive the checks below, whichever settings
  // point into them.
  CommandLine line(c.args);
  Parsed p = line.parse();
  EXPECT_EQ(p.result, c.result);
  EXPECT_STREQ(receiver::Progname, c.progname);
  EXPECT_EQ(receiver::BatchMode, c.batch);
  EXPECT_EQ(receiver::YmodemOnly, c.ymodem_only);
  EXPECT_EQ(Verbose, c.verbose);
  EXPECT_EQ(receiver::QuietMode, c.quiet);
  EXPECT_EQ(p.file_count, c.file_count);
}

// Some rows only make sense together. -q then -v expects verbose 1 and quiet 1, but -v then -q
// expects verbose 0: quiet clears verbose, while verbose leaves quiet alone. For gf, "name -c"
// counts 2 and is refused, because what follows the name counts as more names, while an empty
// argument is passed over and "-c" after it is still an option. After -B, "--version" is only a
// value, so the run goes on with one file. "gwfoo" is batch because the start of the name decides,
// and a backslash does not separate directories.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        LineCase{.name = "LoginDashAndVPrefix",
                 .args = {"-vgw"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 1,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "ManyDashes",
                 .args = {"---gw"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "PathToGj",
                 .args = {"/usr/bin/gj"},
                 .result = kRun,
                 .progname = "gj",
                 .batch = 1,
                 .ymodem_only = 1,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "BackSlashPathTakenWhole",
                 .args = {"C:\\bin\\gj"},
                 .result = kRun,
                 .progname = "C:\\bin\\gj",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "CaseSensitive",
                 .args = {"GW"},
                 .result = kRun,
                 .progname = "GW",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "LongerNameIsStillBatch",
                 .args = {"gwfoo"},
                 .result = kRun,
                 .progname = "gwfoo",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "Quiet",
                 .args = {"gw", "-q"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 1,
                 .file_count = 0},
        LineCase{.name = "QuietThenVerbose",
                 .args = {"gw", "-q", "-v"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 1,
                 .quiet = 1,
                 .file_count = 0},
        LineCase{.name = "VerboseThenQuiet",
                 .args = {"gw", "-v", "-q"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 1,
                 .file_count = 0},
        LineCase{.name = "VerboseRepeated",
                 .args = {"vgw", "-vv", "-v"},
                 .result = kRun,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 4,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "XmodemWithCrc",
                 .args = {"gf", "-c", "name"},
                 .result = kRun,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 1},
        LineCase{.name = "XmodemNameNotLast",
                 .args = {"gf", "name", "-c"},
                 .result = kUsage,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 2},
        LineCase{.name = "XmodemWithoutName",
                 .args = {"gf"},
                 .result = kRun,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "EmptyArgumentIsNoName",
                 .args = {"gf", "", "-c"},
                 .result = kRun,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "BatchWithName",
                 .args = {"gw", "name"},
                 .result = kUsage,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 1},
        LineCase{.name = "YmodemWithoutArguments",
                 .args = {"gj"},
                 .result = kRun,
                 .progname = "gj",
                 .batch = 1,
                 .ymodem_only = 1,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "UnknownLetter",
                 .args = {"gw", "-x"},
                 .result = kUsage,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "MissingValue",
                 .args = {"gw", "-B"},
                 .result = kUsage,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        // --help and --version: whole words where a cluster may stand; the
        // first one ends the reading, a malformed letter before it counts.
        LineCase{.name = "Help",
                 .args = {"gw", "--help"},
                 .result = kHelp,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "VersionAfterOptions",
                 .args = {"vgj", "-q", "--version", "-x"},
                 .result = kVersion,
                 .progname = "gj",
                 .batch = 1,
                 .ymodem_only = 1,
                 .verbose = 0,
                 .quiet = 1,
                 .file_count = 0},
        LineCase{.name = "HelpAfterTheXmodemName",
                 .args = {"gf", "name", "--help"},
                 .result = kHelp,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "MalformedLetterBeforeHelp",
                 .args = {"gw", "-x", "--help"},
                 .result = kUsage,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0},
        LineCase{.name = "VersionAsTheValueOfB",
                 .args = {"gf", "-B", "--version", "name"},
                 .result = kRun,
                 .progname = "gf",
                 .batch = 0,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 1},
        LineCase{.name = "LongerWordIsACluster",
                 .args = {"gw", "--versions"},
                 .result = kUsage,
                 .progname = "gw",
                 .batch = 1,
                 .ymodem_only = 0,
                 .verbose = 0,
                 .quiet = 0,
                 .file_count = 0}),
    [](const auto& row) { return std::string(row.param.name); });

// accepted settles two expectations: whether the line runs, and whether ReadTimeout takes the
// value.
struct TimeoutCase {
  const char* value;
  bool accepted;
};

// Tries both sides of each limit, showing that 10 and 1000 are themselves allowed.
TEST_F(Options, TimeoutBounds) {
  const TimeoutCase cases[] = {{"9", false}, {"10", true}, {"1000", true}, {"1001", false}};
  for (const TimeoutCase& c : cases) {
    // SetUp runs once for the whole loop. Without this reset, 1001 would find the 1000 stored by
    // the case before it.
    reset_all_state();
    CommandLine line({"gw", "-t", c.value});
    Parsed p = line.parse();
    EXPECT_EQ(p.result == kRun, c.accepted) << c.value;
    // A refused value must leave the setting at 100, not store the number or clamp it to the
    // nearest limit.
    EXPECT_EQ(ReadTimeout, c.accepted ? std::atoi(c.value) : 100) << c.value;
  }
}

TEST_F(Options, EveryLetterSetsItsSetting) {
  // The nine letters share one cluster, then -B and -w each take the argument after them. No
  // argument is left over as a file name, which gw would refuse.
  CommandLine line({"gw", "-abcDepuyR", "-B", "9600", "-w", "2048", "-+"});
  ASSERT_EQ(line.parse().result, kRun);
  EXPECT_EQ(receiver::RefuseCommands, 1);
  // ForceAscii and ForceBinary are both expected to be 1: parsing lets the two stand together and
  // does not make one cancel the other.
  EXPECT_EQ(receiver::ForceAscii, 1);
  EXPECT_EQ(receiver::ForceBinary, 1);
  EXPECT_EQ(receiver::UseCrc16, 1);
  EXPECT_EQ(receiver::DiscardOutput, 1);
  EXPECT_EQ(EscapeControls, 1);
  // The one flag here that the cluster must leave off, not on.
  EXPECT_EQ(receiver::LowerCaseNames, 0);
  EXPECT_EQ(receiver::OverwriteFiles, 1);
  EXPECT_EQ(Baudrate, 9600u);
  EXPECT_EQ(ReceiveWindow, 2048);
  // Combining the bits would give 7 | 3 = 7, so a 3 shows that the value is assigned.
  EXPECT_EQ(receiver::LocalManagement, 3);  // the later -+ replaces -p
}

// Needs its own line, because in the test above -+ overwrites the value before it can be checked.
TEST_F(Options, ProtectSetsSeven) {
  CommandLine line({"gw", "-p"});
  ASSERT_EQ(line.parse().result, kRun);
  EXPECT_EQ(receiver::LocalManagement, 7);
}

// -B takes its value from the next argument, not from the letters behind it. Here B takes "2400",
// v is then read as an option, and "2400" is not counted as a file name.
TEST_F(Options, ValueLetterLeavesTheRestOfTheClusterToRead) {
  CommandLine line({"gw", "-Bv", "2400"});
  ASSERT_EQ(line.parse().result, kRun);
  EXPECT_EQ(Baudrate, 2400u);
  EXPECT_EQ(Verbose, 1);
}

TEST_F(Options, BackslashUpperCasesTheNextLetter) {
  // The literal is -\b as typed. The b becomes B and takes 4800, and ForceBinary staying 0 shows
  // that it was not read as a plain b as well.
  CommandLine line({"gw", "-\\b", "4800"});
  ASSERT_EQ(line.parse().result, kRun);
  EXPECT_EQ(Baudrate, 4800u);
  EXPECT_EQ(receiver::ForceBinary, 0);
  // The letter a '\' turns is read as a letter, so a second '\' applies too.
  reset_all_state();
  // As typed, this is -\\bv. The first '\' acts on the second, which has no upper case and stays a
  // '\', and that one turns b into B. B takes 9600, and v is still read.
  CommandLine twice({"gw", "-\\\\bv", "9600"});
  ASSERT_EQ(twice.parse().result, kRun);
  EXPECT_EQ(Baudrate, 9600u);
  EXPECT_EQ(Verbose, 1);
  // A '\' with no letter after it is malformed, as for the sender.
  reset_all_state();
  CommandLine trailing({"gw", "-v\\"});
  EXPECT_EQ(trailing.parse().result, receiver::ParseResult::Usage);
}

TEST_F(Options, PortNumberOrDevicePath) {
  CommandLine number({"gw", "-P", "3"});
  ASSERT_EQ(number.parse().result, kRun);
  EXPECT_EQ(PortNumber, 3);
  EXPECT_EQ(PortDevice, nullptr);
  // Clears the 3 from the first line, so that the second starts without a port.
  reset_all_state();
  CommandLine path({"gw", "-P", "/dev/pts/7"});
  ASSERT_EQ(path.parse().result, kRun);
  EXPECT_STREQ(PortDevice, "/dev/pts/7");
}

// The long options: --create-dirs, --output-dir DIR or --output-dir=DIR;
// helper mode makes the directories of a name without being asked.
TEST_F(Options, LongOptions) {
  // create and output are compared only in rows that expect kRun, so their values in the kUsage
  // rows have no effect. In the gf row, "in" belongs to the option, which leaves "name" as the
  // single file. "--create" is refused because a long option may not be shortened.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    receiver::ParseResult result;
    bool create;
    const char* output;  // OutputDirectory, or nullptr
  } cases[] = {
      {"none", {"gw"}, kRun, false, nullptr},
      {"--create-dirs", {"gw", "--create-dirs"}, kRun, true, nullptr},
      {"helper mode", {"gw", "-P", "-"}, kRun, true, nullptr},
      {"--output-dir DIR", {"gw", "--output-dir", "in", "-y"}, kRun, false, "in"},
      {"--output-dir=DIR", {"gw", "--output-dir=in/sub"}, kRun, false, "in/sub"},
      {"gf --output-dir DIR file", {"gf", "--output-dir", "in", "name"}, kRun, false, "in"},
      {"--output-dir without a value", {"gw", "--output-dir"}, kUsage, false, nullptr},
      {"--output-dir=, empty", {"gw", "--output-dir="}, kUsage, false, nullptr},
      {"--create-dirs=yes", {"gw", "--create-dirs=yes"}, kUsage, false, nullptr},
      {"--create", {"gw", "--create"}, kUsage, false, nullptr},
  };
  for (const Case& c : cases) {
    // All rows share one test, so this puts the row's name into a failure message.
    SCOPED_TRACE(c.name);
    // Needed for each row, or the true set by "--create-dirs" would carry over into rows that
    // expect false.
    reset_all_state();
    CommandLine line(c.args);
    EXPECT_EQ(line.parse().result, c.result);
    // A refused line is checked for its result alone, and nothing is asserted about settings it
    // may have changed before the error.
    if (c.result != kRun) continue;
    EXPECT_EQ(receiver::CreateDirectories, c.create);
    // Null stands for no directory given. It is kept apart from an empty string, which
    // "--output-dir=" shows to be refused.
    if (c.output == nullptr) {
      EXPECT_EQ(receiver::OutputDirectory, nullptr);
    } else {
      EXPECT_STREQ(receiver::OutputDirectory, c.output);
    }
  }
}

TEST_F(Options, UsageTextIsExact) {
  // Set by hand because no command line is parsed here, and the last line expected below begins
  // with this name.
  receiver::Progname = "gw";
  // Capturing must start before the call that prints, and GetCapturedStderr() both ends it and
  // returns the text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(receiver::print_usage(), 0);
  // Compares the whole output, so a change of even one space in the usage text needs the same
  // change in kGwUsage.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kGwUsage) + "gw 2.03 05-17-88\n");
}

}  // namespace
