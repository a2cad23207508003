// SPDX-License-Identifier: MIT
// A lost line: both programs in helper mode, each on a line of its own (a
// terminal, a pair of pipes, a socket pair) that the test joins, and the
// test lets the line go (closes its side of both, as a network helper that
// ended or a link that dropped) in each phase of each protocol.  Each
// program must end within two seconds with the status its outcome gives,
// and leave nothing running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/handed_line.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;

enum class Way { FromSender, FromReceiver };

// Where the test lets the line go: once `count` copies of `pattern` (or,
// with an empty pattern, `count` bytes) have gone the `way` named, the
// line is closed before anything more passes.
struct Cut {
  Way way;
  std::string pattern;
  int count;
};

struct LostCase {
  const char* name;
  const char* sender;
  const char* receiver;
  Cut cut;
  int sender_status;
  int receiver_status;
};

// The file: letters only, so that no byte of it looks like a header start
// or a block protocol's control byte.  8 KiB: 8 YMODEM blocks of 1 KiB, 64
// XMODEM blocks of 128 bytes.
std::string letters() {
  std::string s(8192, 'a');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

const std::string kZrinit =
    "**\x18"
    "B01";
const std::string kZeof =
    "*\x18"
    "C\x0b";  // binary, CRC-32
const std::string kZfin =
    "**\x18"
    "B08";
const std::string kAck = "\x06";

// A transfer that failed is 128; one whose files were all acknowledged
// stands at 0 whatever happens to the line after.
const LostCase kCases[] = {
    {"ZMODEM before the first header", "kw", "gw", {Way::FromSender, "", 0}, 128, 128},
    {"ZMODEM in the handshake", "kw", "gw", {Way::FromReceiver, kZrinit, 1}, 128, 128},
    {"ZMODEM in the data", "kw", "gw", {Way::FromSender, "", 4000}, 128, 128},
    {"ZMODEM at the end of the file", "kw", "gw", {Way::FromSender, kZeof, 1}, 128, 128},
    // The receiver's ZFIN: it waits for "OO", the sender is to send it.
    {"ZMODEM at the end of the session", "kw", "gw", {Way::FromReceiver, kZfin, 1}, 0, 0},
    {"YMODEM before the first block", "kj", "gj", {Way::FromSender, "", 0}, 128, 128},
    {"YMODEM in the handshake", "kj", "gj", {Way::FromReceiver, kAck, 1}, 128, 128},
    {"YMODEM in the data", "kj", "gj", {Way::FromReceiver, kAck, 4}, 128, 128},
    {"YMODEM at the end of the file", "kj", "gj", {Way::FromReceiver, kAck, 9}, 128, 128},
    {"XMODEM before the first block", "kf", "gf", {Way::FromSender, "", 0}, 128, 128},
    {"XMODEM in the data", "kf", "gf", {Way::FromReceiver, kAck, 10}, 128, 128},
    {"XMODEM at the end of the file", "kf", "gf", {Way::FromReceiver, kAck, 64}, 128, 128},
};

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool reached(const Cut& cut, const std::string& seen) {
  if (cut.pattern.empty()) return static_cast<int>(seen.size()) >= cut.count;
  return occurrences(seen, cut.pattern) >= cut.count;
}

// Passes bytes between the two lines until the cut is reached (the chunk
// that reaches it passes whole) or 10 s have gone.  Returns whether it was.
bool join_until(HandedLine& sender, HandedLine& receiver, const Cut& cut) {
  std::string seen;  // what went the cut's way
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reached(cut, seen)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    struct pollfd p[2] = {{sender.near_in, POLLIN, 0}, {receiver.near_in, POLLIN, 0}};
    if (poll(p, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & POLLIN)) continue;
      HandedLine& from = i == 0 ? sender : receiver;
      HandedLine& to = i == 0 ? receiver : sender;
      char buf[512];
      ssize_t n = read(from.near_in, buf, sizeof buf);
      if (n <= 0) continue;
      for (ssize_t done = 0; done < n;) {
        ssize_t w = write(to.near_out, buf + done, static_cast<std::size_t>(n - done));
        if (w > 0) done += w;
        if (w < 0 && errno != EAGAIN) return false;
        if (w < 0) poll(nullptr, 0, 1);
      }
      if ((i == 0) == (cut.way == Way::FromSender)) seen.append(buf, static_cast<std::size_t>(n));
      if (reached(cut, seen)) break;
    }
  }
  return true;
}

// The test's side of the line closed: the program's far end is gone.
void let_go(HandedLine& line) {
  if (line.kind == LineKind::Pty) {
    close(line.terminal.master);
    line.terminal.master = -1;
  } else if (line.kind == LineKind::Pipes) {
    close(line.near_in);
    close(line.near_out);
  } else {
    close(line.near_in);
  }
  line.near_in = line.near_out = -1;
}

class LostLine : public ::testing::TestWithParam<LineKind> {};

TEST_P(LostLine, EachProgramEndsAtOnceInEveryPhase) {
  for (const LostCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " on a " + kind_name(GetParam()));
    auto to_sender = open_handed_line(GetParam(), false);
    auto to_receiver = open_handed_line(GetParam(), false);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    write_file(from + "/f", letters());
    std::vector<std::string> receiver_args = {"-P", "-", "-t", "100"};
    if (std::string(c.receiver) == "gf") receiver_args.push_back("f");
    Program sender = start_helper(kBin + "/" + c.sender, {"-P", "-", "-t", "100", "f"}, *to_sender, from);
    Program receiver = start_helper(kBin + "/" + c.receiver, receiver_args, *to_receiver, to);
    ASSERT_TRUE(join_until(*to_sender, *to_receiver, c.cut)) << "the transfer never reached the cut";
    auto cut_at = std::chrono::steady_clock::now();
    let_go(*to_sender);
    let_go(*to_receiver);
    ProgramResult s = wait_program(sender, 5000);
    double sender_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut_at).count();
    ProgramResult r = wait_program(receiver, 5000);
    double receiver_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut_at).count();
    EXPECT_LT(sender_s, 2.0) << c.sender << " kept going after the line was lost\n" << s.err;
    EXPECT_LT(receiver_s, 2.0) << c.receiver << " kept going after the line was lost\n" << r.err;
    EXPECT_EQ(s.status, c.sender_status) << s.err;
    EXPECT_EQ(r.status, c.receiver_status) << r.err;
    for (const ProgramResult* p : {&s, &r}) {
      if (p->status == 128) {
        EXPECT_NE(p->err.find("the line was lost"), std::string::npos) << p->err;
      }
      EXPECT_EQ(p->err.find("caught signal"), std::string::npos) << p->err;
    }
    if (c.receiver_status == 0) {
      EXPECT_EQ(read_file(to + "/f"), letters());
    }
    // Each program led a session of its own: nothing of it is left.
    for (pid_t pid : {sender.pid, receiver.pid}) {
      EXPECT_EQ(kill(-pid, 0), -1) << "a process of session " << pid << " still runs";
    }
    close_handed_line(*to_sender);
    close_handed_line(*to_receiver);
  }
}

// Only the far end's reading side is gone (its input still open and
// silent): the program's first write meets a broken pipe, which is a lost
// line, not the end by a signal.
class BrokenPipe : public ::testing::TestWithParam<LineKind> {};

TEST_P(BrokenPipe, OnTheFirstWriteIsALostLine) {
  for (const char* program : {"kw", "gw", "gj", "gf"}) {
    SCOPED_TRACE(program);
    auto line = open_handed_line(GetParam(), false);
    if (GetParam() == LineKind::Pipes) {
      close(line->near_in);
      line->near_in = -1;
    } else {
      ASSERT_EQ(shutdown(line->near_in, SHUT_RD), 0);
    }
    const std::string dir = make_temp_dir();
    write_file(dir + "/f", letters());
    std::vector<std::string> args = {"-P", "-", "-t", "100"};
    if (program == std::string("kw") || program == std::string("gf")) args.push_back("f");
    auto start = std::chrono::steady_clock::now();
    Program p = start_helper(kBin + "/" + program, args, *line, dir);
    ProgramResult result = wait_program(p, 5000);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 2.0) << result.err;
    EXPECT_EQ(result.status, 128) << result.err;
    EXPECT_NE(result.err.find("the line was lost"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("caught signal"), std::string::npos) << result.err;
    close_handed_line(*line);
  }
}

// The transparency test (-TT) waits for keys on the line: a line let go
// while it waits ends it as a time-out would, at once.
TEST_P(LostLine, TransparencyTestEndsAtOnce) {
  auto line = open_handed_line(GetParam(), false);
  Program kw = start_helper(kBin + "/kw", {"-P", "-", "-TT"}, *line, make_temp_dir());
  ASSERT_TRUE(wait_for::text_in_file(kw.err_path, "Hit Enter.", 1, 5000));
  auto cut_at = std::chrono::steady_clock::now();
  let_go(*line);
  ProgramResult r = wait_program(kw, 5000);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut_at).count();
  EXPECT_LT(took, 2.0) << r.err;
  EXPECT_EQ(occurrences(r.err, "character transparency test ends."), 2) << r.err;
  close_handed_line(*line);
}

INSTANTIATE_TEST_SUITE_P(Lines, LostLine, ::testing::Values(LineKind::Pty, LineKind::Pipes, LineKind::Socket),
                         LineKindTestName());
// A terminal has no reading side of its own.
INSTANTIATE_TEST_SUITE_P(Lines, BrokenPipe, ::testing::Values(LineKind::Pipes, LineKind::Socket), LineKindTestName());

}  // namespace
