// SPDX-License-Identifier: MIT
// A port that cannot be opened: the driver's "rc from DosOpen" line, then one
// plain line naming the device and the reason, status 128, and the program
// ends at once (no ready text, no waits).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;
const char* const kSetpriv = "/usr/bin/setpriv";
const char* const kInUse = "it is in use by another program (close that program, or run this one from it with -P -)";

struct PortCase {
  const char* name;
  std::string port;                                 // the -P value
  std::function<bool(const std::string&)> arrange;  // sets the device up; false: the row cannot run here
  bool other_user = false;                          // run as a user without rights on the device
  unsigned long rc = 0;                             // the errno in the driver's line
  std::string reason;                               // after "<program>: cannot open <shown>: "
  std::string shown{};                              // the device as the line names it; empty: the -P value
};

bool can_run_as_other_user() { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }

// Runs `program` on `port`, as the nobody user when asked and when this
// process is root (a user without rights is then the same as this one).
ProgramResult run_on(const std::string& program, const std::string& port, bool other_user, const std::string& dir) {
  std::vector<std::string> args = {"-P", port};
  if (program == "kw") args.push_back("x");
  if (other_user && geteuid() == 0) {
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups", kBin + "/" + program};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    return run_program(kSetpriv, as_nobody, dir, {}, "", 5000);
  }
  return run_program(kBin + "/" + program, args, dir, {}, "", 5000);
}

TEST(PortErrors, DriverLinePlainLineStatus128AtOnce) {
  PtyPair locked = open_pty_pair();
  PtyPair unreadable = open_pty_pair();
  PtyPair exclusive = open_pty_pair();
  const std::string dir = make_temp_dir();
  const PortCase cases[] = {
      {.name = "missing device",
       .port = dir + "/ttyUSB9",
       .arrange = [](const std::string&) { return true; },
       .rc = 2,
       .reason = "it does not exist"},
      {.name = "a name under /dev",
       .port = "ttyKWGW-NONE",
       .arrange = [](const std::string&) { return true; },
       .rc = 2,
       .reason = "it does not exist",
       .shown = "/dev/ttyKWGW-NONE"},
      {.name = "no port number: COM0",
       .port = "serial",
       .arrange = [](const std::string&) { return true; },
       .rc = 2,
       .reason = "it does not exist (-P takes a port number from 1, a device such as /dev/ttyUSB0 or ttyUSB0, or -)",
       .shown = "COM0 (/dev/ttyS-1)"},
      {.name = "in use: another program holds its lock",
       .port = locked.slave_path,
       .arrange = [&](const std::string&) { return flock(locked.slave_keep, LOCK_EX | LOCK_NB) == 0; },
       .rc = EWOULDBLOCK,
       .reason = kInUse},
      {.name = "in use: another program holds it exclusive",
       .port = exclusive.slave_path,
       .arrange =
           [&](const std::string& path) {
             // Only the super-user may open an exclusive terminal again.
             return can_run_as_other_user() && chmod(path.c_str(), 0666) == 0 &&
                    ioctl(exclusive.slave_keep, TIOCEXCL) == 0;
           },
       .other_user = true,
       .rc = EBUSY,
       .reason = kInUse},
      {.name = "not a terminal",
       .port = "/dev/null",
       .arrange = [](const std::string&) { return true; },
       .rc = 25,
       .reason = "it is not a terminal"},
      {.name = "permission denied",
       .port = unreadable.slave_path,
       .arrange = [](const std::string& path) { return can_run_as_other_user() && chmod(path.c_str(), 0) == 0; },
       .other_user = true,
       .rc = 13,
       .reason = "Permission denied (is this user in the dialout group?)"},
  };
  for (const char* program : {"gw", "kw"}) {
    for (const PortCase& c : cases) {
      SCOPED_TRACE(std::string(program) + ", " + c.name);
      if (!c.arrange(c.port)) {
        std::printf("[  SKIPPED ] %s, %s: cannot be arranged here (needs %s)\n", program, c.name, kSetpriv);
        continue;
      }
      auto begin = std::chrono::steady_clock::now();
      ProgramResult r = run_on(program, c.port, c.other_user, dir);
      double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
      EXPECT_EQ(r.status, 128);
      EXPECT_EQ(r.out, "rc from DosOpen is " + std::to_string(c.rc) + "\n");
      const std::string shown = c.shown.empty() ? c.port : c.shown;
      EXPECT_EQ(r.err, std::string(program) + ": cannot open " + shown + ": " + c.reason + "\n");
      EXPECT_LT(took, 1.0) << "no waits";
    }
  }
  close_pty_pair(locked);
  close_pty_pair(unreadable);
  close_pty_pair(exclusive);
}

// The name a program was started under and the device it was given, when
// they hold bytes outside printable ASCII, reach the message as every name
// does: each such byte as '?'.  So does gw's log line of its argv[0].
TEST(PortErrors, NamesInTheMessageHoldOnlyPrintableAscii) {
  const std::string dir = make_temp_dir();
  const std::string port = dir + "/tty\x1b]0;x\x07";
  const std::string shown_port = dir + "/tty?]0;x?";
  for (const std::string program : {"gw", "kw"}) {
    SCOPED_TRACE(program);
    const std::string argv0 = program + "\x1b[2J\xc2\x9b";
    const std::string shown = program + "?[2J??";
    std::vector<std::string> args = {"-P", port};
    if (program == "kw") args.push_back("x");
    ProgramResult r = run_program(kBin + "/" + program, args, dir, {}, argv0, 5000);
    EXPECT_EQ(r.status, 128);
    EXPECT_EQ(r.err, shown + ": cannot open " + shown_port + ": it does not exist\n");
  }
  ProgramResult r = run_program(kBin + "/gw", {"-v", "-P", port}, dir, {}, "gw\x1b[2J\xc2\x9b", 5000);
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(read_file(dir + "/gwlog"),
            "argv[0]=gw?[2J?? Progname=gw?[2J??\ngw?[2J??: cannot open " + shown_port + ": it does not exist\n");
}

// Started on its own port's terminal (as from a login on that line), a
// program whose port fails keeps its messages off it.
TEST(PortErrors, NothingReachesTheLineWhenOutputIsThePort) {
  PtyPair pair = open_pty_pair();
  ASSERT_EQ(flock(pair.slave_keep, LOCK_EX | LOCK_NB), 0);
  for (const char* program : {"gw", "kw"}) {
    SCOPED_TRACE(program);
    std::vector<std::string> args = {
        "-c", "p=$1; shift; exec \"$@\" >\"$p\"", "sh", pair.slave_path, kBin + "/" + program, "-P", pair.slave_path};
    if (std::string(program) == "kw") args.push_back("x");
    ProgramResult r = run_program("/bin/sh", args, make_temp_dir(), {}, "", 5000);
    EXPECT_EQ(r.status, 128);
    EXPECT_EQ(r.err, "rc from DosOpen is " + std::to_string(EWOULDBLOCK) + "\n" + program + ": cannot open " +
                         pair.slave_path + ": " + kInUse + "\n");
    EXPECT_TRUE(read_until_quiet(pair.master, 100).empty());
  }
  close_pty_pair(pair);
}

}  // namespace
