// SPDX-License-Identifier: MIT
// Every way a program can be ended by a signal puts the line back: the far
// end told, the settings as they were, the exclusive hold gone, the status
// 128 + n; a signal the program was started with ignored stays ignored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/cable.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;

struct Ending {
  int signal;
  const char* name;  // for the shell's trap
};

const Ending kEndings[] = {
    {SIGHUP, "HUP"}, {SIGINT, "INT"}, {SIGQUIT, "QUIT"}, {SIGPIPE, "PIPE"}, {SIGTERM, "TERM"},
};

bool same_settings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool is_exclusive(int fd) {
  int exclusive = -1;
  EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  return exclusive != 0;
}

bool has_cancel(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> cancels(8, 0x18);
  return std::search(bytes.begin(), bytes.end(), cancels.begin(), cancels.end()) != bytes.end();
}

// The program started on a fresh line, at the point where it waits for the
// far end (the receiver after its ZRINIT, the sender after its ZRQINIT).
struct Started {
  PtyPair pair;
  struct termios before;
  Program program;
};

Started start(const std::string& program, const std::string& trap) {
  Started s;
  s.pair = open_pty_pair();
  // A line as a shell leaves it, unlike anything the programs set.
  struct termios cooked;
  EXPECT_EQ(tcgetattr(s.pair.slave_keep, &cooked), 0);
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cfsetispeed(&cooked, B9600);
  cfsetospeed(&cooked, B9600);
  EXPECT_EQ(tcsetattr(s.pair.slave_keep, TCSANOW, &cooked), 0);
  EXPECT_EQ(tcgetattr(s.pair.slave_keep, &s.before), 0);
  const std::string dir = make_temp_dir();
  write_file(dir + "/f", "some data");
  std::string script = "trap '' " + trap + "; exec \"$0\" -P \"$1\" -t 50";
  if (program == "kw") script += " f";
  s.program = start_program(
      "/bin/sh",
      {"-c", trap.empty() ? script.substr(script.find("exec")) : script, kBin + "/" + program, s.pair.slave_path}, dir);
  EXPECT_FALSE(read_bytes(s.pair.master, 1, 5000).empty()) << program << " started";
  (void)read_until_quiet(s.pair.master, 100);
  return s;
}

TEST(SignalEnds, EachEndingPutsTheLineBack) {
  for (const char* program : {"gw", "kw"}) {
    for (const Ending& e : kEndings) {
      SCOPED_TRACE(std::string(program) + " " + e.name);
      Started s = start(program, "");
      kill(s.program.pid, e.signal);
      ProgramResult r = wait_program(s.program, 5000);
      EXPECT_EQ(r.status, 128 + e.signal);
      EXPECT_NE(r.err.find(std::string(program) + ": caught signal " + std::to_string(e.signal) + "; exiting"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(has_cancel(read_until_quiet(s.pair.master, 200))) << "the far end is told";
      struct termios after;
      ASSERT_EQ(tcgetattr(s.pair.slave_keep, &after), 0);
      EXPECT_TRUE(same_settings(s.before, after));
      EXPECT_FALSE(is_exclusive(s.pair.slave_keep));
      // A second program can take the line at once.
      int again = open(s.pair.slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      EXPECT_GE(again, 0);
      if (again >= 0) {
        EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
        close(again);
      }
      close_pty_pair(s.pair);
    }
  }
}

// Started under nohup or a shell's trap, a hang-up or a broken pipe does
// not end the program; a termination afterwards still does, cleanly.
TEST(SignalEnds, IgnoredAtTheStartStaysIgnored) {
  for (const char* program : {"gw", "kw"}) {
    for (const Ending& e : {kEndings[0], kEndings[3]}) {
      SCOPED_TRACE(std::string(program) + " " + e.name);
      Started s = start(program, e.name);
      kill(s.program.pid, e.signal);
      // Discarded (or, were it not ignored, taken) before the termination comes.
      ASSERT_TRUE(wait_for::signal_settled(s.program.pid, e.signal, 5000));
      kill(s.program.pid, SIGTERM);
      ProgramResult r = wait_program(s.program, 5000);
      EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
      struct termios after;
      ASSERT_EQ(tcgetattr(s.pair.slave_keep, &after), 0);
      EXPECT_TRUE(same_settings(s.before, after));
      close_pty_pair(s.pair);
    }
  }
}

bool contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// During the ZMODEM data a first interrupt is the protocol's: the frame is
// given up, and the sender goes on from where the receiver asks.  A second
// one while that is handled, or just after the data went on, is the user's:
// the send ends as an interrupt ends it elsewhere.  The test is the receiver,
// with a buffer of 1024 bytes, so that the sender waits after each frame.
TEST(SignalEnds, SecondInterruptDuringTheZmodemDataEndsTheSend) {
  struct Case {
    const char* name;
    bool resumed;    // the receiver asks for the data again after the first
    int interrupts;  // 1 or 2
  } cases[] = {
      {.name = "one: the data goes on", .resumed = true, .interrupts = 1},
      {.name = "the second while the first is handled", .resumed = false, .interrupts = 2},
      {.name = "the second just after the data went on", .resumed = true, .interrupts = 2},
  };
  const std::vector<uint8_t> data_at_0 = wire::bin32_header_at(10, 0);  // ZDATA at 0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pair = open_pty_pair();
    const std::string dir = make_temp_dir();
    write_file(dir + "/f", std::string(65536, 'd'));
    Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-t", "50", "f"}, dir);
    ASSERT_FALSE(read_bytes(pair.master, 24, 5000).empty()) << "kw started";
    (void)read_until_quiet(pair.master, 100);
    write_all(pair.master, wire::hex_header(1, 0, 4, 0, 0x23));  // ZRINIT: 1024 bytes, CANFDX CANOVIO CANFC32
    (void)read_until_quiet(pair.master, 300);                    // ZFILE and its subpacket
    write_all(pair.master, wire::hex_header_at(9, 0));           // ZRPOS 0
    ASSERT_TRUE(contains(read_until_quiet(pair.master, 300), data_at_0)) << "the data flows";
    ASSERT_TRUE(wait_for::waits_on_line(kw.pid, 5000));
    kill(kw.pid, SIGINT);
    ASSERT_TRUE(wait_for::signal_settled(kw.pid, SIGINT, 5000));
    if (c.resumed) {
      write_all(pair.master, wire::hex_header_at(9, 0));
      EXPECT_TRUE(contains(read_until_quiet(pair.master, 300), data_at_0))
          << "the data goes on from the position asked";
      ASSERT_TRUE(wait_for::waits_on_line(kw.pid, 5000));
    }
    if (c.interrupts == 2) {
      kill(kw.pid, SIGINT);
      ProgramResult r = wait_program(kw, 5000);
      EXPECT_EQ(r.status, 130) << r.err;
      EXPECT_NE(r.err.find("kw: caught signal 2; exiting"), std::string::npos) << r.err;
      EXPECT_TRUE(has_cancel(read_until_quiet(pair.master, 200))) << "the far end is told";
    } else {
      kill(kw.pid, SIGTERM);
      ProgramResult r = wait_program(kw, 5000);
      EXPECT_EQ(r.status, 143) << "the interrupt did not end the send: " << r.err;
    }
    close_pty_pair(pair);
  }
}

// The first interrupt during the ZMODEM data, as a user at a terminal gives
// it: kw says at once what it does and how to stop, and the transfer goes
// on.  Where kw may cut the frame it gave up (-S, streaming or stopping
// and waiting after every 1024 bytes), it goes on within about a second: gw
// no longer waits out its own time-out (10 s) for the rest of a subpacket;
// stopping and waiting, the 32 KiB are 32 round trips too, which a busy
// machine (the tests run side by side) stretches.  On a
// port with only the protocol's options the line carries the protocol's
// bytes alone, and the data goes on once gw's time-out (here 2 s) ran out.
TEST(SignalEnds, FirstInterruptSaysWhatItDoesAndTheDataGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> kw_options;
    std::vector<std::string> gw_options;
    int goes_on_ms;  // the next 32 KiB arrive within this
  };
  const Case cases[] = {
      {.name = "streaming", .kw_options = {"-S"}, .gw_options = {}, .goes_on_ms = 2000},
      {.name = "stop and wait, -S", .kw_options = {"-S", "-l", "1024"}, .gw_options = {}, .goes_on_ms = 4000},
      {.name = "stop and wait, the protocol's options",
       .kw_options = {},
       .gw_options = {"-t", "20"},
       .goes_on_ms = 6000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string near = make_temp_dir(), far = make_temp_dir();
    write_file(near + "/big", std::string(4 << 20, 'b'));
    CableHeld held({"-b", "460800"});
    std::vector<std::string> gw_args = {"-P", held.cable.a, "-B", "460800"};
    gw_args.insert(gw_args.end(), c.gw_options.begin(), c.gw_options.end());
    Program gw = start_program(kBin + "/gw", gw_args, far);
    std::vector<std::string> args = {"-P", held.cable.b, "-B", "460800"};
    args.insert(args.end(), c.kw_options.begin(), c.kw_options.end());
    args.push_back("big");
    Program kw = start_program(kBin + "/kw", args, near);
    const std::string arrived = far + "/big";
    ASSERT_TRUE(wait_for::file_reaches(arrived, 16 * 1024, 10000)) << read_file(kw.err_path);
    kill(kw.pid, SIGINT);
    const long long at_interrupt = wait_for::file_size(arrived);
    EXPECT_TRUE(wait_for::text_in_file(kw.err_path, "kw: interrupted; press Ctrl-C again to stop", 1, 1000))
        << read_file(kw.err_path);
    // What the line held goes first; then 32 KiB take 0.7 s at this rate,
    // after the receiver's answer.
    EXPECT_TRUE(wait_for::file_reaches(arrived, at_interrupt + 32 * 1024, c.goes_on_ms)) << "the data goes on";
    kill(kw.pid, SIGTERM);
    ProgramResult k = wait_program(kw, 5000);
    EXPECT_EQ(k.status, 128 + SIGTERM) << "the interrupt did not end the send: " << k.err;
    EXPECT_EQ(k.err.find("TIMEOUT"), std::string::npos) << k.err;
    kill(gw.pid, SIGTERM);
    (void)wait_program(gw, 5000);
  }
}

// A signal that ends the sender while it streams: what the device holds of
// the data goes no further, the cancel follows at once.  The test is the
// receiver and stops reading once the data flows, so that the line's
// buffers fill (-w: a window far beyond them).  Of a pseudo-terminal's
// buffers its master's side keeps what it has taken in already (4 KiB).
TEST(SignalEnds, SenderEndedWhileItStreamsDropsWhatTheDeviceHolds) {
  PtyPair pair = open_pty_pair();
  const std::string dir = make_temp_dir();
  write_file(dir + "/f", std::string(1 << 20, 'd'));
  Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-S", "-w", "1000000", "-t", "50", "f"}, dir);
  ASSERT_FALSE(read_bytes(pair.master, 24, 5000).empty()) << "kw started";
  (void)read_until_quiet(pair.master, 100);
  write_all(pair.master, wire::hex_header(1, 0, 0, 0, 0x23));  // ZRINIT: CANFDX CANOVIO CANFC32, no buffer
  (void)read_until_quiet(pair.master, 300);                    // ZFILE and its subpacket
  write_all(pair.master, wire::hex_header_at(9, 0));           // ZRPOS 0
  ASSERT_TRUE(wait_for::waits_on_line(kw.pid, 5000)) << "the line's buffers are full";
  kill(kw.pid, SIGTERM);
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 143) << r.err;
  std::vector<uint8_t> rest = read_until_quiet(pair.master, 300);
  EXPECT_LT(rest.size(), 4096u + 64) << "the data the device held was dropped";
  const std::vector<uint8_t> cancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                       0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
  ASSERT_GE(rest.size(), cancel.size());
  EXPECT_TRUE(std::equal(cancel.begin(), cancel.end(), rest.end() - static_cast<long>(cancel.size())))
      << "the cancel comes last";
  close_pty_pair(pair);
}

}  // namespace
