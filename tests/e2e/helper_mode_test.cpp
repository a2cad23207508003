// SPDX-License-Identifier: MIT
// Helper mode (-P -): each program on a line handed over as its standard
// input and output -- a terminal, a pair of pipes, a socket pair -- against
// the other program on a device: every protocol both ways, the line's
// settings and descriptor flags the same after every way out as before, and
// nothing but protocol bytes on the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/handed_line.h"
#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;

const std::vector<uint8_t> kCancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                                      0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
// XMODEM with no file to send: the far end is cancelled for that, and once
// more for the failed batch.
const std::vector<uint8_t> kTwoCancels = [] {
  std::vector<uint8_t> v = kCancel;
  v.insert(v.end(), kCancel.begin(), kCancel.end());
  return v;
}();

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The state a program that hands over its line may leave it in: a terminal
// set up for a person, a pipe pair as it comes, a socket left non-blocking.
void as_handed_over(HandedLine& line) {
  if (line.kind == LineKind::Pty) set_cooked(line.helper_in);
  if (line.kind == LineKind::Socket) fcntl(line.helper_in, F_SETFL, fcntl(line.helper_in, F_GETFL) | O_NONBLOCK);
}

void expect_same_state(const LineState& before, const LineState& after, const std::string& how) {
  EXPECT_EQ(after.in_flags, before.in_flags) << how << ": flags of standard input";
  EXPECT_EQ(after.out_flags, before.out_flags) << how << ": flags of standard output";
  EXPECT_EQ(after.settings, before.settings) << how << ": terminal settings";
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Protocol {
  const char* name;
  const char* sender;
  const char* receiver;
  bool batch;  // names travel; otherwise one file, named by the receiver
};

const Protocol kProtocols[] = {
    {.name = "ZMODEM", .sender = "kw", .receiver = "gw", .batch = true},
    {.name = "YMODEM", .sender = "kj", .receiver = "gj", .batch = true},
    {.name = "XMODEM", .sender = "kf", .receiver = "gf", .batch = false},
};

struct SentFile {
  std::string name, data;
};

std::vector<SentFile> files_for(const Protocol& p) {
  // XMODEM pads the last block to 128 bytes: a file of whole blocks arrives
  // as it was.
  if (!p.batch) return {{"x.bin", random_bytes(16384, 9)}};
  return {{"a.bin", random_bytes(20000, 1)}, {"empty", ""}, {"c.txt", "line one\r\nline two\n\x11\x13\x18"}};
}

class HelperTransfer : public ::testing::TestWithParam<LineKind> {};

TEST_P(HelperTransfer, EveryProtocolBothWaysByteIdentical) {
  for (const Protocol& p : kProtocols) {
    for (bool helper_sends : {true, false}) {
      SCOPED_TRACE(std::string(p.name) +
                   (helper_sends ? ", the sender in helper mode" : ", the receiver in helper mode"));
      auto line = open_handed_line(GetParam(), true);
      as_handed_over(*line);
      LineState before = state_of(*line);
      const std::string from = make_temp_dir(), to = make_temp_dir();
      std::vector<SentFile> files = files_for(p);
      std::vector<std::string> sender_args = {"-t", "20"}, receiver_args = {"-t", "20"};
      for (const SentFile& f : files) {
        write_file(from + "/" + f.name, f.data);
        sender_args.push_back(f.name);
      }
      if (!p.batch) receiver_args.push_back(files[0].name);
      const std::string helper_dir = helper_sends ? from : to, far_dir = helper_sends ? to : from;
      std::vector<std::string> helper_args = {"-P", "-"}, far_args = {"-P", line->far.slave_path};
      const std::vector<std::string>& helper_rest = helper_sends ? sender_args : receiver_args;
      const std::vector<std::string>& far_rest = helper_sends ? receiver_args : sender_args;
      helper_args.insert(helper_args.end(), helper_rest.begin(), helper_rest.end());
      far_args.insert(far_args.end(), far_rest.begin(), far_rest.end());
      const std::string helper = kBin + "/" + (helper_sends ? p.sender : p.receiver);
      const std::string far = kBin + "/" + (helper_sends ? p.receiver : p.sender);

      // The sender first: it waits for the receiver's request.
      Program sender, receiver;
      if (helper_sends) {
        sender = start_helper(helper, helper_args, *line, helper_dir);
      } else {
        sender = start_program(far, far_args, far_dir);
      }
      ASSERT_TRUE(wait_for::waits_on_line(sender.pid, 10000)) << "the sender waits for the receiver";
      if (helper_sends) {
        receiver = start_program(far, far_args, far_dir);
      } else {
        receiver = start_helper(helper, helper_args, *line, helper_dir);
      }
      ProgramResult r = wait_program(receiver, 30000);
      ProgramResult s = wait_program(sender, 30000);
      EXPECT_EQ(s.status, 0) << s.err;
      EXPECT_EQ(r.status, 0) << r.err;
      for (const SentFile& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_TRUE(same_bytes(bytes(f.data), bytes(read_file(to + "/" + f.name))));
      }
      expect_same_state(before, state_of(*line), "after the transfer");
      // The helper's messages went to standard error, a line for each file.
      const ProgramResult& h = helper_sends ? s : r;
      const char* progname = helper_sends ? p.sender : p.receiver;
      for (const SentFile& f : files) {
        std::string shown = p.batch || helper_sends ? f.name : files[0].name;
        std::string summary = std::string("\r\n") + progname + ": " + shown + ": " +
                              (helper_sends ? "sent" : "arrived");
        EXPECT_EQ(count_of(h.err, summary), 1) << summary << " in\n" << h.err;
      }
      ASSERT_GE(h.err.size(), 2u);
      EXPECT_EQ(h.err.substr(h.err.size() - 2), "\r\n") << "the shell prompt starts on a line of its own";
      close_handed_line(*line);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, HelperTransfer, ::testing::Values(LineKind::Pty, LineKind::Pipes, LineKind::Socket),
                         LineKindTestName());

// Reads the far end until a hex header of `type` has come (at most 5 s).
bool until_header(int fd, int type) {
  wire::Bytes got;
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> more = read_bytes(fd, 4096, 100);
    got.insert(got.end(), more.begin(), more.end());
    for (const wire::Header& h : wire::hex_headers(got)) {
      if (h.type == type) return true;
    }
  }
  return false;
}

// A remote command whose far side starts a ZMODEM sender (it answers with
// ZRQINIT): the sender in helper mode hands its own line on to a receiver,
// which takes the file; then the command's completion code ends the run.
TEST(HelperRemoteCommand, ReceiverRunsHereOnTheHandedLine) {
  constexpr int ZRQINIT = 0, ZRINIT = 1, ZFIN = 8, ZCOMPL = 15;
  auto line = open_handed_line(LineKind::Pipes, true);
  LineState before = state_of(*line);
  const std::string here = make_temp_dir(), there = make_temp_dir();
  const std::string data = random_bytes(5000, 4);
  write_file(there + "/sent.bin", data);
  const std::string path = "PATH=" + kBin + ":/usr/bin:/bin";
  Program kw = start_helper(kBin + "/kw", {"-P", "-", "-t", "20", "-c", "kw sent.bin"}, *line, here,
                            {.env = path.c_str()});
  // The far receiver, played by hand on the far device up to the command.
  const int far = line->far.slave_keep;
  ASSERT_TRUE(until_header(far, ZRQINIT));
  write_all(far, wire::hex_header(ZRINIT, 0, 0, 0, 0x23));
  (void)read_until_quiet(far, 200);  // the ZCOMMAND frame
  write_all(far, wire::hex_header(ZRQINIT, 0, 0, 0, 0));
  // The command's sender, a real one on the far device.
  ProgramResult sender = run_program(kBin + "/kw", {"-P", line->far.slave_path, "-t", "20", "sent.bin"}, there);
  EXPECT_EQ(sender.status, 0) << sender.err;
  // The command is done: its completion code, then the end of the session.
  write_all(far, wire::hex_header(ZCOMPL, 5, 0, 0, 0));
  ASSERT_TRUE(until_header(far, ZFIN));
  write_all(far, wire::hex_header(ZFIN, 0, 0, 0, 0));
  ProgramResult r = wait_program(kw, 10000);
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_EQ(read_file(here + "/sent.bin"), data);
  EXPECT_NE(r.err.find("\r\ngw: sent.bin: arrived, 5000 bytes"), std::string::npos) << r.err;
  expect_same_state(before, state_of(*line), "after the command");
  close_handed_line(*line);
}

struct RateCase {
  const char* name;
  LineKind kind;
  speed_t speed;                   // the terminal's rate, as the terminal program set it
  std::vector<std::string> extra;  // options after -P -
  const char* blklen;              // the subpacket length the sender chose from the rate
};

// The line's own rate counts as the bit rate (the sender's subpacket length
// follows it), unless -B is given; the line keeps its rate either way.
TEST(HelperRate, TheLinesRateUnlessGiven) {
  const RateCase cases[] = {
      {.name = "1200 bit/s terminal", .kind = LineKind::Pty, .speed = B1200, .extra = {}, .blklen = "blklen=256"},
      {.name = "115200 bit/s terminal", .kind = LineKind::Pty, .speed = B115200, .extra = {}, .blklen = "blklen=1024"},
      {.name = "-B over the terminal's rate",
       .kind = LineKind::Pty,
       .speed = B1200,
       .extra = {"-B", "9600"},
       .blklen = "blklen=1024"},
      {.name = "a pipe has no rate: the default",
       .kind = LineKind::Pipes,
       .speed = B0,
       .extra = {},
       .blklen = "blklen=512"},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = open_handed_line(c.kind, true);
    if (c.kind == LineKind::Pty) {
      struct termios t;
      ASSERT_EQ(tcgetattr(line->helper_in, &t), 0);
      cfsetispeed(&t, c.speed);
      cfsetospeed(&t, c.speed);
      ASSERT_EQ(tcsetattr(line->helper_in, TCSANOW, &t), 0);
    }
    LineState before = state_of(*line);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    write_file(from + "/f", random_bytes(3000, 3));
    std::vector<std::string> args = {"-vvv", "-P", "-", "-t", "20"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back("f");
    Program kw = start_helper(kBin + "/kw", args, *line, from);
    Program gw = start_program(kBin + "/gw", {"-P", line->far.slave_path, "-t", "20"}, to);
    EXPECT_EQ(wait_program(gw, 30000).status, 0);
    EXPECT_EQ(wait_program(kw, 30000).status, 0);
    EXPECT_NE(read_file(from + "/kwlog").find(c.blklen), std::string::npos) << read_file(from + "/kwlog");
    EXPECT_EQ(read_file(to + "/f"), random_bytes(3000, 3));
    expect_same_state(before, state_of(*line), "after the transfer");
    close_handed_line(*line);
  }
}

// Reads what the program has written until it has been quiet for `quiet_ms`.
std::vector<uint8_t> drain(const HandedLine& line, int quiet_ms) { return read_until_quiet(line.near_in, quiet_ms); }

struct WayOut {
  const char* name;
  const char* program;
  int signal;  // 0: the far end cancels
  int status;
};

class HelperWayOut : public ::testing::TestWithParam<LineKind> {};

// Each program, each way out: the descriptors' flags and the terminal's
// settings are what they were before it started.
TEST_P(HelperWayOut, SettingsAndFlagsComeBack) {
  const WayOut ways[] = {
      {.name = "receiver, termination", .program = "gw", .signal = SIGTERM, .status = 143},
      {.name = "receiver, interrupt", .program = "gw", .signal = SIGINT, .status = 130},
      {.name = "receiver, cancelled: failure", .program = "gw", .signal = 0, .status = 128},
      {.name = "sender, termination", .program = "kw", .signal = SIGTERM, .status = 143},
      {.name = "sender, interrupt", .program = "kw", .signal = SIGINT, .status = 130},
      {.name = "sender, cancelled: failure", .program = "kw", .signal = 0, .status = 128},
  };
  const std::string dir = make_temp_dir();
  write_file(dir + "/f", "data");
  for (const WayOut& w : ways) {
    SCOPED_TRACE(w.name);
    auto line = open_handed_line(GetParam(), false);
    as_handed_over(*line);
    LineState before = state_of(*line);
    std::vector<std::string> args = {"-P", "-", "-t", "20"};
    if (std::string(w.program) == "kw") args.push_back("f");
    Program p = start_helper(kBin + "/" + w.program, args, *line, dir);
    // Its first header is on the line: it runs with the line set up.
    ASSERT_FALSE(read_bytes(line->near_in, 1, 3000).empty());
    if (line->kind == LineKind::Pty) {
      LineState during = state_of(*line);
      EXPECT_NE(during.settings, before.settings) << "raw while it runs";
    }
    EXPECT_NE(state_of(*line).in_flags & O_NONBLOCK, 0) << "non-blocking while it runs";
    if (w.signal != 0) {
      kill(p.pid, w.signal);
    } else {
      write_all(line->near_out, std::vector<uint8_t>(8, 0x18));
    }
    ProgramResult r = wait_program(p, 5000);
    EXPECT_EQ(r.status, w.status) << r.err;
    std::vector<uint8_t> tail = drain(*line, 100);
    ASSERT_GE(tail.size(), kCancel.size());
    EXPECT_TRUE(same_bytes(kCancel, std::vector<uint8_t>(tail.end() - static_cast<long>(kCancel.size()), tail.end())))
        << "the far end is told";
    expect_same_state(before, state_of(*line), w.name);
    close_handed_line(*line);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, HelperWayOut, ::testing::Values(LineKind::Pty, LineKind::Pipes, LineKind::Socket),
                         LineKindTestName());

// Whether `pid` catches `signal`, from the caught-signal mask the system
// shows for it.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key, mask;
  while (status >> key) {
    if (key == "SigCgt:") {
      status >> mask;
      return (std::stoull(mask, nullptr, 16) >> (signal - 1)) & 1;
    }
  }
  return false;
}

TEST(HelperHangUp, SettingsAndFlagsComeBack) {
  for (const char* program : {"gw", "kw"}) {
    SCOPED_TRACE(program);
    auto line = open_handed_line(LineKind::Pty, false);
    as_handed_over(*line);
    LineState before = state_of(*line);
    const std::string dir = make_temp_dir();
    write_file(dir + "/f", "data");
    std::vector<std::string> args = {"-P", "-", "-t", "20"};
    if (std::string(program) == "kw") args.push_back("f");
    Program p = start_helper(kBin + "/" + program, args, *line, dir);
    ASSERT_FALSE(read_bytes(line->near_in, 1, 3000).empty());
    EXPECT_TRUE(catches(p.pid, SIGHUP));
    kill(p.pid, SIGHUP);
    ProgramResult r = wait_program(p, 5000);
    EXPECT_EQ(r.status, 128 + SIGHUP) << r.err;
    expect_same_state(before, state_of(*line), "after SIGHUP");
    close_handed_line(*line);
  }
}

struct Quiet {
  const char* name;
  const char* program;
  std::vector<std::string> args{};  // after -P -
  HelperStart how{};
  bool log_directory = false;  // "kwlog" cannot be opened
  int status = 0;
  std::vector<uint8_t> line{};     // all that reaches the line
  std::vector<std::string> err{};  // texts that go to standard error instead
};

// Messages never reach the line: not the driver's "rc from" line, not a
// file that cannot be opened, not the log file's failure; and where
// standard error is the line as well, none is written at all.
TEST(HelperMessages, OnlyProtocolBytesReachTheLine) {
  const Quiet cases[] = {
      {.name = "a file that cannot be opened",
       .program = "kf",
       .args = {"missing"},
       .status = 129,
       .line = kTwoCancels,
       .err = {"\r\nkf: cannot open missing: No such file or directory\r\n",
               "\r\nCan't open any requested "
               "files.\r\n"}},
      {.name = "the same with standard error on the line: no text at all",
       .program = "kf",
       .args = {"missing"},
       .how = {.error_on_line = true},
       .status = 129,
       .line = kTwoCancels},
      {.name = "the log file cannot be opened",
       .program = "kw",
       .args = {"-v", "f"},
       .log_directory = true,
       .status = 128,
       .line = {},
       .err = {"Can't open log file kwlog\n"}},
      {.name = "standard input is not open",
       .program = "gw",
       .args = {},
       .how = {.no_input = true},
       .status = 128,
       .line = {},
       .err = {"rc from DosOpen is 9\n",
               "gw: cannot use standard input and output as the line: Bad file "
               "descriptor\n"}},
      {.name = "standard input is the line: - is not sent",
       .program = "kf",
       .args = {"-"},
       .status = 129,
       .line = kTwoCancels,
       .err = {"kf: -: standard input is the line (-P -), not sent"}},
  };
  for (const Quiet& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = open_handed_line(LineKind::Socket, false);
    const std::string dir = make_temp_dir();
    if (c.log_directory) {
      ASSERT_EQ(mkdir((dir + "/kwlog").c_str(), 0755), 0);
    }
    std::vector<std::string> args = {"-P", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program p = start_helper(kBin + "/" + c.program, args, *line, dir, c.how);
    ProgramResult r = wait_program(p, 5000);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(same_bytes(c.line, drain(*line, 100)));
    for (const std::string& text : c.err) EXPECT_NE(r.err.find(text), std::string::npos) << text << " in\n" << r.err;
    if (c.how.error_on_line) {
      EXPECT_EQ(r.err, "");
    }
    close_handed_line(*line);
  }
}

using wait_for::text_in_file;

// The transparency test's labels and prompts go to standard error: the line
// carries the byte values alone.
TEST(HelperMessages, TransparencyTestPutsOnlyTheBytesOnTheLine) {
  auto line = open_handed_line(LineKind::Pipes, false);
  Program kw = start_helper(kBin + "/kw", {"-P", "-", "-TT"}, *line, make_temp_dir());
  std::vector<uint8_t> all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<uint8_t>(v));
  std::vector<uint8_t> expected;
  for (int pass = 1; pass <= 2; ++pass) {
    ASSERT_TRUE(text_in_file(kw.err_path, "Hit Enter.", 2 * pass - 1, 5000));
    write_all(line->near_out, "\r", 1);
    ASSERT_TRUE(text_in_file(kw.err_path, "Hit Enter.", 2 * pass, 5000));
    write_all(line->near_out, "\r", 1);
    ASSERT_TRUE(text_in_file(kw.err_path, "Hit SPACE", pass, 5000));
    write_all(line->near_out, " ", 1);
    ASSERT_TRUE(text_in_file(kw.err_path, "character transparency test ends.", pass, 5000));
    expected.insert(expected.end(), all.begin(), all.end());
  }
  ProgramResult r = wait_program(kw, 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(same_bytes(expected, drain(*line, 100)));
  EXPECT_NE(r.err.find("78   79   7a   7b   7c   7d   7e   7f   Hit Enter.\x11\r\n\r\n80   "), std::string::npos);
  close_handed_line(*line);
}

}  // namespace
