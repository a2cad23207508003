// SPDX-License-Identifier: MIT
// The sender as a user starts it: usage, log file, transparency test, signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

namespace {

// The build passes the directory of the built programs in as a macro, so each test runs the
// binaries of its own build, not an installed copy.
const std::string kBin = KWGW_BIN_DIR;

std::string usage_text() { return read_file(std::string(KWGW_SOURCE_DIR) + "/tests/e2e/kw_usage.txt"); }

using wait_for::text_in_file;

// Whether the device is still held exclusive (no other opener but root).
bool is_exclusive(int fd) {
  // If the ioctl fails this stays -1, so besides the recorded failure the function answers true.
  int exclusive = -1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  return exclusive != 0;
}

TEST(KwStart, UsageTextAndStatusZero) {
  // Each of these, from no arguments at all to an option without its value, must end in the usage
  // text on stderr with status 0.
  const std::vector<std::vector<std::string>> command_lines = {
      {}, {"-2", "f"}, {"-L", "23", "f"}, {"-t", "1001", "f"}, {"-c", "ls", "f"}, {"-v"}, {"-P"},
  };
  for (const auto& args : command_lines) {
    ProgramResult r = run_program(kBin + "/kw", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, usage_text());
    EXPECT_EQ(r.out, "");  // no port was opened
  }
}

// A log is written with -v unless a later -q takes it back. The options count in order: -v -q
// leaves no file, -q -v makes one.
TEST(KwStart, LogFileDecision) {
  PtyPair pair = open_pty_pair();
  std::string dir = make_temp_dir();
  write_file(dir + "/kwlog", "earlier run\n");
  // kf with a file that cannot be opened ends quickly whatever the session does.
  ProgramResult r = run_program(kBin + "/kf", {"-vvv", "-P", pair.slave_path, "missing"}, dir);
  EXPECT_FALSE(r.timed_out);
  // rfind with position 0 is a prefix test, so whatever the session logs after the banner does not
  // matter. The old line still in front shows that the log is appended to, not truncated.
  EXPECT_EQ(read_file(dir + "/kwlog").rfind("earlier run\nkf kw 2.12 05-29-88\n\n", 0), 0u);
  EXPECT_FALSE(is_exclusive(pair.slave_keep)) << "ended with a failure status";

  // A fresh directory, since the first one already holds a kwlog. The two runs that must leave no
  // log come before the one that makes it; in another order their checks would find that file.
  std::string quiet = make_temp_dir();
  r = run_program(kBin + "/kf", {"-v", "-q", "-P", pair.slave_path, "missing"}, quiet);
  struct stat st;
  EXPECT_NE(stat((quiet + "/kwlog").c_str(), &st), 0);
  r = run_program(kBin + "/kf", {"-P", pair.slave_path, "missing"}, quiet);
  EXPECT_NE(stat((quiet + "/kwlog").c_str(), &st), 0);
  r = run_program(kBin + "/kf", {"-q", "-v", "-P", pair.slave_path, "missing"}, quiet);
  EXPECT_EQ(stat((quiet + "/kwlog").c_str(), &st), 0);
  close_pty_pair(pair);
}

TEST(KwStart, UnopenableLogFileEndsWith128BeforeTheLineIsTouched) {
  PtyPair pair = open_pty_pair();
  std::string dir = make_temp_dir();
  // A directory under the log's name cannot be opened for writing even by root, which a file with
  // its permissions removed would not ensure.
  ASSERT_EQ(mkdir((dir + "/kwlog").c_str(), 0755), 0);
  ProgramResult r = run_program(kBin + "/kw", {"-v", "-P", pair.slave_path, "f"}, dir);
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(r.out, "Can't open log file kwlog\n");
  // Nothing reached the far end of the line within 100 ms, so not even a cancel sequence was sent.
  EXPECT_TRUE(read_until_quiet(pair.master, 100).empty());
  close_pty_pair(pair);
}

TEST(KwStart, MissingDeviceNeverTouchesTheTerminal) {
  std::string dir = make_temp_dir();
  ProgramResult r = run_program(kBin + "/kf", {"-P", dir + "/no-such-tty", "missing"}, dir);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out.rfind("rc from DosOpen is 2\n", 0), 0u) << r.out;
  // The search starts at 1 to step over the message just matched at 0; a second one would mean
  // that the open was tried again.
  EXPECT_EQ(r.out.find("rc from DosOpen", 1), std::string::npos);
}

TEST(KwStart, OddCommandLinesDoNotCrash) {
  PtyPair pair = open_pty_pair();
  std::string dir = make_temp_dir();
  // Longer than the 255 bytes that common file systems allow in one name, so opening it fails for
  // its length too.
  const std::string long_name(300, 'n');
  const std::vector<std::vector<std::string>> command_lines = {
      {"-P", pair.slave_path, long_name},
      {"-P", pair.slave_path, "-B", "-99999999999999999999", long_name, "-v"},
      {"-P", "/" + long_name, "x"},
      {"-P", "-2147483648", "x"},
      {"-" + std::string(300, '\\'), "x"},
      {"-w", "99999999999", "-L", "-5", "x"},
      {"-\xff\x01", "x"},
  };
  for (const auto& args : command_lines) {
    ProgramResult r = run_program(kBin + "/kf", args, dir, {}, "kf", 20000);
    EXPECT_FALSE(r.timed_out);
    // The failure status 128 passes, but a status of the form 128 plus signal number does not from
    // signal 2 up: an abort would be 134, a segmentation fault 139.
    EXPECT_LT(r.status, 130) << args[0];
    // These words begin the reports of the undefined behaviour sanitizer, which by default prints
    // and carries on, so the status alone would not show an overflow in a number such as
    // -99999999999999999999.
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  }
  ProgramResult r = run_program(kBin + "/kw", {"-P", "/nonexistent", "x"}, dir, {}, "/" + long_name + "/kf");
  EXPECT_LT(r.status, 130);
  close_pty_pair(pair);
}

TEST(KwTransparency, EchoesBothPassesInHex) {
  PtyPair pair = open_pty_pair();
  Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-TT", "-P", "never-read"});
  std::vector<uint8_t> all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v));
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(text_in_file(kw.out_path, "Hit Enter.", 2 * pass - 1, 5000));
    write_all(pair.master, "\r", 1);
    std::vector<uint8_t> low = read_bytes(pair.master, 128, 2000);
    ASSERT_TRUE(text_in_file(kw.out_path, "Hit Enter.", 2 * pass, 5000));
    write_all(pair.master, "\r", 1);
    std::vector<uint8_t> high = read_bytes(pair.master, 128, 2000);
    low.insert(low.end(), high.begin(), high.end());
    EXPECT_TRUE(same_bytes(all, low));
    ASSERT_TRUE(text_in_file(kw.out_path, "Hit SPACE", pass, 5000));
    write_all(pair.master, pass == 1 ? "Ab " : " ", pass == 1 ? 3 : 1);
    ASSERT_TRUE(text_in_file(kw.out_path, "character transparency test ends.", pass, 5000));
  }
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 0);
  const std::string first_pass =
      "\r\n\nCharacter Transparency Test Mode 1\r\n"
      "If Tarnis/Brisko is not displaying ^M hit ALT-V NOW.\r\n"
      "Hit Enter.\x11\r\n00   01   02   03   04   05   06   07   \r\n08   ";
  EXPECT_EQ(r.out.rfind(first_pass, 0), 0u);
  EXPECT_NE(r.out.find("78   79   7a   7b   7c   7d   7e   7f   Hit Enter.\x11\r\n\r\n80   "), std::string::npos);
  EXPECT_NE(r.out.find("f8   f9   fa   fb   fc   fd   fe   ff   \x11\r\nEnter Characters, echo is in hex.\r\n"
                       "Hit SPACE or pause 40 seconds for exit.\r\n41\r\n62\r\n20\r\n"
                       "\r\nMode 1 character transparency test ends.\r\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Hit SPACE or pause 40 seconds for exit.\r\n20\r\n\r\nMode 2 character transparency test "
                       "ends.\r\n"),
            std::string::npos);
  close_pty_pair(pair);
}

TEST(KwTransparency, TerminationDuringTheWaitCancelsAndExits143) {
  PtyPair pair = open_pty_pair();
  struct termios before;
  ASSERT_EQ(tcgetattr(pair.slave_keep, &before), 0);
  Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-TT"});
  // The prompt shows that the program is up and waiting; a signal sent sooner could arrive before
  // its handler is in place.
  ASSERT_TRUE(text_in_file(kw.out_path, "Hit Enter.", 1, 5000));
  kill(kw.pid, SIGTERM);
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 143);
  EXPECT_EQ(r.err, "kw: caught signal 15; exiting\n");
  // The cancel sequence is ten CAN bytes followed by ten backspaces, and nothing else may come on
  // the line.
  std::vector<uint8_t> cancel(10, 0x18);
  cancel.insert(cancel.end(), 10, 0x08);
  EXPECT_TRUE(same_bytes(cancel, read_until_quiet(pair.master, 200)));
  struct termios after;
  ASSERT_EQ(tcgetattr(pair.slave_keep, &after), 0);
  // The terminal settings must be put back on this way out too, not just after a normal end.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_FALSE(is_exclusive(pair.slave_keep)) << "ended by a signal";
  close_pty_pair(pair);
}

TEST(KwTransparency, InterruptStaysIgnoredWhenStartedIgnored) {
  PtyPair pair = open_pty_pair();
  Program kw = start_program("/bin/sh",
                             {"-c", "trap '' INT; exec \"$0\" -P \"$1\" -TT", kBin + "/kw", pair.slave_path});
  ASSERT_TRUE(text_in_file(kw.out_path, "Hit Enter.", 1, 5000));
  kill(kw.pid, SIGINT);
  // Discarded (or, were it not ignored, taken) before the termination comes.
  ASSERT_TRUE(wait_for::signal_settled(kw.pid, SIGINT, 5000));
  kill(kw.pid, SIGTERM);
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 143);
  EXPECT_EQ(r.err, "kw: caught signal 15; exiting\n");
  close_pty_pair(pair);
}

TEST(KwTransparency, InterruptCancelsAndExits130) {
  PtyPair pair = open_pty_pair();
  Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-TT"});
  ASSERT_TRUE(text_in_file(kw.out_path, "Hit Enter.", 1, 5000));
  kill(kw.pid, SIGINT);
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.err, "kw: caught signal 2; exiting\n");
  close_pty_pair(pair);
}

// ZNULLS puts that many NULs before each binary ZDATA header, up to a bound:
// an absurd value does not flood the line.
TEST(KwStart, LeadingNullsFromTheEnvironmentAreBounded) {
  struct Case {
    const char* value;
    std::size_t nulls;
  } cases[] = {{"5", 5}, {"99999999", 1024}, {"-3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    PtyPair pair = open_pty_pair();
    std::string dir = make_temp_dir();
    write_file(dir + "/abc", "abc");
    Program p = start_program(kBin + "/kw", {"-P", pair.slave_path, "-t", "10", "abc"}, dir,
                              {std::string("ZNULLS=") + c.value});
    (void)read_bytes(pair.master, 24, 2000);                     // "gw\r" and ZRQINIT
    write_all(pair.master, wire::hex_header(1, 0, 0, 0, 0x23));  // ZRINIT: CANFDX CANOVIO CANFC32
    (void)read_until_quiet(pair.master, 300);                    // ZFILE and its subpacket
    write_all(pair.master, wire::hex_header(9, 0, 0, 0, 0));     // ZRPOS 0
    std::vector<uint8_t> data = read_until_quiet(pair.master, 300);
    std::size_t nulls = 0;
    while (nulls < data.size() && data[nulls] == 0) ++nulls;
    EXPECT_EQ(nulls, c.nulls);
    ASSERT_LT(nulls, data.size());
    EXPECT_EQ(data[nulls], '*');
    kill(p.pid, SIGKILL);
    (void)wait_program(p, 2000);
    close_pty_pair(pair);
  }
}

}  // namespace
