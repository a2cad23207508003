// SPDX-License-Identifier: MIT
// --help and --version under every name of both programs: the text on
// standard output and status 0, before any log file or line is touched; in
// helper mode the line stays clean.  The version is the project's, the one
// the manual pages carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/handed_line.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/usage_texts.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;

// The sender's usage text without its closing version line.
std::string kw_usage_lines() {
  std::string usage = read_file(std::string(KWGW_SOURCE_DIR) + "/tests/e2e/kw_usage.txt");
  return usage.substr(0, usage.rfind("kw 2.12 05-29-88\n"));
}

std::string help_of(const std::string& name) {
  if (name[0] == 'k') {
    return kw_usage_lines() +
           "   --recursive Send the files under each directory named (Y/Z)\n"
           "   --help Print this text\n"
           "   --version Print the version\n"
           "See the manual page kw(1) for every option: man kw\n";
  }
  return std::string(kGwUsage) +
         "      --create-dirs Make the missing directories of a name (always with -P -)\n"
         "      --output-dir DIR Receive into DIR\n"
         "      --help Print this text\n"
         "      --version Print the version\n"
         "See the manual page gw(1) for every option: man gw\n";
}

TEST(HelpAndVersion, EveryNamePrintsThemOnStandardOutput) {
  for (const std::string name : {"kw", "kj", "kf", "gw", "gj", "gf"}) {
    SCOPED_TRACE(name);
    const std::string dir = make_temp_dir();
    ProgramResult help = run_program(kBin + "/" + name, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, help_of(name));
    EXPECT_EQ(help.err, "");
    ProgramResult version = run_program(kBin + "/" + name, {"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, name + " " + KWGW_VERSION + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_TRUE(list_directory(dir).empty()) << "no log file, nothing written";
  }
}

struct WhereCase {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  const char* out;  // "help", "version", or "" for the usage text on standard error
};

// Where the words count: wherever an option group may stand, the first one
// ends the command line, a malformed option before it still gets the usage
// text.  A log option before them opens no log file, a port none is opened.
TEST(HelpAndVersion, RecognisedWhereAnOptionMayStand) {
  const WhereCase cases[] = {
      {.name = "after options", .program = "kw", .args = {"-vv", "-P", "/dev/null", "--help"}, .out = "help"},
      {.name = "after the file list began", .program = "kw", .args = {"a", "--version", "b"}, .out = "version"},
      {.name = "after gf's file name", .program = "gf", .args = {"-v", "name", "--version"}, .out = "version"},
      {.name = "the first wins", .program = "gw", .args = {"--help", "--version"}, .out = "help"},
      {.name = "malformed before", .program = "kw", .args = {"-2", "--help"}, .out = ""},
      {.name = "not abbreviated", .program = "gw", .args = {"--vers"}, .out = ""},
      {.name = "one dash", .program = "kw", .args = {"-help", "f"}, .out = ""},
  };
  for (const WhereCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = make_temp_dir();
    ProgramResult r = run_program(kBin + "/" + c.program, c.args, dir);
    EXPECT_EQ(r.status, 0);
    const std::string out = c.out;
    if (out == "help") {
      EXPECT_EQ(r.out, help_of(c.program));
      EXPECT_EQ(r.err, "");
    } else if (out == "version") {
      EXPECT_EQ(r.out, c.program + " " + KWGW_VERSION + "\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(list_directory(dir).empty()) << "no log file";
  }
}

// After -P - standard output is the line: the text goes to standard error,
// as every message does in helper mode, and nothing onto the line.
TEST(HelpAndVersion, InHelperModeOffTheLine) {
  for (const std::string name : {"kw", "gw"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<HandedLine> line = open_handed_line(LineKind::Pty, false);
    Program p = start_helper(kBin + "/" + name, {"-P", "-", "--version"}, *line, make_temp_dir());
    ProgramResult r = wait_program(p, 5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, name + " " + KWGW_VERSION + "\n");
    EXPECT_TRUE(read_until_quiet(line->near_in, 100).empty());
    close_handed_line(*line);
  }
}

}  // namespace
