// SPDX-License-Identifier: MIT
// The receiver program run as a user runs it, on a pseudo-terminal whose far
// end the test plays: start-up, usage text, log file, statuses, the ZMODEM
// handshake, remote commands, signals, and the block protocols' entry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/usage_texts.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

using namespace wire;

namespace {

const std::string kGw = std::string(KWGW_BIN_DIR) + "/gw";

constexpr int ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFIN = 8, ZCOMPL = 15, ZCOMMAND = 18;

const char* const kUsage = kGwUsage;

const Bytes kCancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                       0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::size_t count_of(const Bytes& hay, const Bytes& needle) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) ++n;
  }
  return n;
}

class Gw : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = open_pty_pair();
    dir_ = make_temp_dir();
  }
  void TearDown() override { close_pty_pair(pair_); }

  // gw on the pair's slave with one-second header waits.
  Program start(const std::vector<std::string>& args, const std::string& argv0 = "gw",
                const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"-P", pair_.slave_path, "-t", "10"};
    all.insert(all.end(), args.begin(), args.end());
    return start_program(kGw, all, dir_, env, argv0);
  }
  // Reads the line until a hex header of `type` has arrived (or 4 s of quiet).
  Bytes until_header(int type, Bytes* all = nullptr) {
    Bytes got;
    for (;;) {
      Bytes more = read_bytes(pair_.master, 1, 4000);
      if (more.empty()) break;
      got = got + more;
      auto headers = hex_headers(got);
      if (!headers.empty() && headers.back().type == type) break;
    }
    if (all != nullptr) *all = *all + got;
    return got;
  }
  void play(const Bytes& bytes) { write_all(pair_.master, bytes); }
  // The shortest whole session: ZRINIT, the sender's ZFIN, gw's ZFIN, "OO".
  ProgramResult zfin_session(Program& p) {
    EXPECT_FALSE(hex_headers(until_header(ZRINIT)).empty());
    return finish_session(p);
  }
  // The sender's ZFIN, gw's answering ZFIN, "OO", and gw's end.
  ProgramResult finish_session(Program& p) {
    play(hex_header(ZFIN, 0, 0, 0, 0));
    until_header(ZFIN);
    play(Bytes{'O', 'O'});
    return wait_program(p, 5000);
  }

  PtyPair pair_;
  std::string dir_;
};

struct UsageCase {
  const char* name;
  std::string argv0;
  std::vector<std::string> args;
};

class GwUsage : public Gw, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(GwUsage, PrintsTheUsageTextAndExitsWithZero) {
  const UsageCase& c = GetParam();
  ProgramResult r = run_program(kGw, c.args, dir_, {}, c.argv0, 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, std::string(kUsage) + c.argv0 + " 2.03 05-17-88\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists(dir_ + "/gwlog"));
}

INSTANTIATE_TEST_SUITE_P(
    Usage, GwUsage,
    ::testing::Values(UsageCase{.name = "BatchWithFileName", .argv0 = "gw", .args = {"name"}},
                      UsageCase{.name = "FileNameNotLast", .argv0 = "gf", .args = {"name", "-c"}},
                      UsageCase{.name = "TimeoutTooShort", .argv0 = "gw", .args = {"-t", "9"}},
                      UsageCase{.name = "TimeoutTooLong", .argv0 = "gw", .args = {"-t", "1001"}},
                      UsageCase{.name = "UnknownLetter", .argv0 = "gw", .args = {"-x"}},
                      UsageCase{.name = "MissingValue", .argv0 = "gj", .args = {"-B"}},
                      UsageCase{.name = "VerboseDoesNotLog", .argv0 = "gw", .args = {"-v", "name"}}),
    [](const auto& row) { return std::string(row.param.name); });

struct LogCase {
  const char* name;
  std::string argv0;
  std::vector<std::string> args;
  bool log;               // gwlog created
  const char* log_start;  // its first line
  bool ready_on_console;  // the ready message on standard error
};

class GwLog : public Gw, public ::testing::WithParamInterface<LogCase> {};

TEST_P(GwLog, LogFileAndConsoleFollowTheVerbosity) {
  const LogCase& c = GetParam();
  Program p = start(c.args, c.argv0);
  ProgramResult r = zfin_session(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(exists(dir_ + "/gwlog"), c.log);
  if (c.log) {
    EXPECT_EQ(read_file(dir_ + "/gwlog").rfind(c.log_start, 0), 0u) << read_file(dir_ + "/gwlog");
    EXPECT_EQ(r.err, "");
  }
  const std::string ready = "gw ready. To begin transfer, type \"kw file ...\" to your modem program\r\n\n";
  EXPECT_EQ(r.err == ready, c.ready_on_console) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Log, GwLog,
    ::testing::Values(
        LogCase{.name = "DefaultOnTheConsole",
                .argv0 = "gw",
                .args = {},
                .log = false,
                .log_start = "",
                .ready_on_console = true},
        LogCase{.name = "LoginStyleName",
                .argv0 = "-vgw",
                .args = {},
                .log = true,
                .log_start = "argv[0]=-vgw Progname=gw\ngw ready.",
                .ready_on_console = false},
        LogCase{
            .name = "Quiet", .argv0 = "gw", .args = {"-q"}, .log = false, .log_start = "", .ready_on_console = false},
        LogCase{.name = "QuietThenVerbose",
                .argv0 = "gw",
                .args = {"-q", "-v"},
                .log = true,
                .log_start = "argv[0]=gw Progname=gw\n",
                .ready_on_console = false},
        LogCase{.name = "VerboseThenQuiet",
                .argv0 = "gw",
                .args = {"-v", "-q"},
                .log = false,
                .log_start = "",
                .ready_on_console = false},
        LogCase{.name = "DebugLevelShowsTheVersion",
                .argv0 = "gw",
                .args = {"-vvv"},
                .log = true,
                .log_start = "argv[0]=gw Progname=gw\ngw 2.03 05-17-88\n\n",
                .ready_on_console = false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Gw, LogFileThatCannotBeOpenedEndsWith128) {
  ASSERT_EQ(mkdir((dir_ + "/gwlog").c_str(), 0755), 0);
  Program p = start({"-v"});
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(r.out, "Can't open log file gwlog\n");
  EXPECT_TRUE(read_until_quiet(pair_.master, 200).empty());
}

TEST_F(Gw, CancelAtTheStartFailsWith128) {
  Program p = start({"-q"});
  until_header(ZRINIT);
  play(Bytes(8, 0x18));
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 128);
  Bytes after = read_until_quiet(pair_.master, 300);
  // The driver's clean-up, the failed transfer, and once more because no
  // ZMODEM header ever arrived.
  EXPECT_EQ(count_of(after, kCancel), 3u);
}

TEST_F(Gw, NoZmodemSenderFallsBackToYmodem_Slow) {
  Program p = start({"-q"});
  Bytes out;
  for (int i = 0; i < 400 && count_of(out, Bytes{'C'}) == 0; ++i) out = out + read_bytes(pair_.master, 1, 2000);
  auto headers = hex_headers(out);
  EXPECT_EQ(headers.size(), 5u);
  for (const Header& h : headers) EXPECT_EQ(h.type, ZRINIT);
  EXPECT_EQ(out.back(), 'C');
  kill(p.pid, SIGTERM);
  EXPECT_EQ(wait_program(p, 5000).status, 143);
}

TEST_F(Gw, YmodemFormSendsNoZrinit) {
  Program p = start({"-q"}, "gj");
  Bytes first = read_bytes(pair_.master, 1, 3000);
  EXPECT_TRUE(same_bytes(Bytes{'C'}, first));
  kill(p.pid, SIGTERM);
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 143);
  // No ZMODEM header was seen: no attention string, just the cancel sequence.
  EXPECT_TRUE(same_bytes(kCancel, read_until_quiet(pair_.master, 300)));
  EXPECT_EQ(r.err, "gj: caught signal 15; exiting") << "under the name it was started as";
}

TEST_F(Gw, TerminationDuringZmodemSendsAttentionThenCancel) {
  Program p = start({});
  until_header(ZRINIT);
  play(hex_header(ZSINIT, 0, 0, 0, 0) + subpacket(text("ATTN")));
  auto headers = hex_headers(until_header(ZACK));
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.back().type, ZACK);
  kill(p.pid, SIGTERM);
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 143);
  Bytes after = read_until_quiet(pair_.master, 300);
  // A ZRINIT may still have gone out between the ZACK and the signal.
  Bytes tail(after.end() - std::min<long>(static_cast<long>(after.size()), 24), after.end());
  EXPECT_TRUE(same_bytes(bytes_of("ATTN") + kCancel, tail));
  const std::string end = "gw: caught signal 15; exiting";
  ASSERT_GE(r.err.size(), end.size());
  EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end);
}

TEST_F(Gw, RemoteCommandRunsAndReportsItsStatus) {
  Program p = start({"-q"});
  until_header(ZRINIT);
  play(bin_header(ZCOMMAND, 0, 0, 0, 0) + subpacket(text("!echo ran > marker; exit 3")));
  auto headers = hex_headers(until_header(ZCOMPL));
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(std::vector<uint8_t>(headers.back().b, headers.back().b + 4), (std::vector<uint8_t>{3, 0, 0, 0}));
  ProgramResult r = finish_session(p);
  EXPECT_EQ(r.status, 0);  // the command's own failure is not the receiver's
  EXPECT_EQ(read_file(dir_ + "/marker"), "ran\n");
}

// The command runs in a clean child: the line is not among its open files,
// no signal is blocked in it, and its status comes back even when gw was
// started with SIGCHLD ignored (the status of such a child is lost unless
// SIGCHLD is set back to its default while gw waits).
TEST_F(Gw, RemoteCommandRunsInACleanChild) {
  std::vector<std::string> args = {"-c", "trap '' CHLD; exec \"$0\" \"$@\"", kGw, "-P", pair_.slave_path, "-t", "10",
                                   "-q"};
  Program p = start_program("/bin/sh", args, dir_, {}, "sh");
  until_header(ZRINIT);
  play(bin_header(ZCOMMAND, 0, 0, 0, 0) +
       subpacket(text("ls -l /proc/$$/fd > fds; grep SigBlk /proc/self/status > mask; exit 3")));
  auto headers = hex_headers(until_header(ZCOMPL));
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(std::vector<uint8_t>(headers.back().b, headers.back().b + 4), (std::vector<uint8_t>{3, 0, 0, 0}));
  ProgramResult r = finish_session(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ + "/fds").find(pair_.slave_path), std::string::npos) << read_file(dir_ + "/fds");
  EXPECT_EQ(read_file(dir_ + "/mask"), "SigBlk:\t0000000000000000\n");
}

TEST_F(Gw, InterruptWhileACommandRunsIsTheCommands) {
  Program p = start({"-q"});
  until_header(ZRINIT);
  play(bin_header(ZCOMMAND, 0, 0, 0, 0) + subpacket(text("sleep 1; exit 3")));
  ASSERT_TRUE(wait_for::has_child(p.pid, 5000)) << "the command runs";
  kill(p.pid, SIGINT);
  auto headers = hex_headers(until_header(ZCOMPL));
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(std::vector<uint8_t>(headers.back().b, headers.back().b + 4), (std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(finish_session(p).status, 0);
}

// The restricted shells by the old tests and by the names in use today.
TEST_F(Gw, RestrictedShellRunsNoCommand) {
  for (const char* shell : {"SHELL=/bin/rksh", "SHELL=/bin/rbash", "SHELL=/usr/bin/rzsh"}) {
    SCOPED_TRACE(shell);
    Program p = start({"-q"}, "gw", {shell});
    until_header(ZRINIT);
    play(bin_header(ZCOMMAND, 0, 0, 0, 0) + subpacket(text("echo ran > marker")));
    auto headers = hex_headers(until_header(ZCOMPL));
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(std::vector<uint8_t>(headers.back().b, headers.back().b + 4),
              (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
    EXPECT_EQ(finish_session(p).status, 0);
    EXPECT_FALSE(exists(dir_ + "/marker"));
  }
}

// A YMODEM block 0 with CRC-16.
Bytes block0(const Bytes& content) {
  Bytes data = content;
  data.resize(128, 0);
  return wire::block(0, data, true);
}

TEST_F(Gw, YmodemEmptyBatchSucceeds) {
  Program p = start({"-q"}, "gj");
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(block0({}));
  EXPECT_EQ(wait_program(p, 5000).status, 0);
}

// An announced name that leaves the working directory ends a YMODEM batch
// and creates nothing.
TEST_F(Gw, YmodemUnsafeNameEndsTheBatch) {
  std::string outside = make_temp_dir();
  Program p = start({"-q", "-y"}, "gj");
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(block0(text(outside + "/evil") + text("5 0 0")));
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 128);
  EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(outside + "/evil"));
}

// Restricted mode refuses a name that climbs: the receive driver ends the
// program as a signal would, with -1 for the signal and status 127, after
// the cancel sequence twice (the refusal's and the end's).
TEST_F(Gw, RestrictedRefusalEndsWith127) {
  Program p = start({"-q"}, "gj", {"SHELL=/bin/rsh"});
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  const std::string outside = dir_.substr(dir_.rfind('/') + 1) + "-outside";
  play(block0(text("../" + outside) + text("5 0 0")));
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.err, "\r\ngj:\tSecurity Violation\r\ngj: caught signal -1; exiting");
  Bytes line = read_until_quiet(pair_.master, 200);
  EXPECT_EQ(count_of(line, kCancel), 2u);
  EXPECT_FALSE(exists(dir_ + "/../" + outside));
}

TEST_F(Gw, XmodemFormCreatesTheNamedFile) {
  write_file(dir_ + "/name", "old contents");
  Program p = start({"-c", "name"}, "gf");
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(Bytes{0x04});  // EOT at once: an empty file
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("\ngf: ready to receive name\r\n", 0), 0u) << r.err;
  EXPECT_EQ(read_file(dir_ + "/name"), "");
}

// The user's name too is shown with bytes outside printable ASCII as '?'.
TEST_F(Gw, XmodemNameIsShownWithoutControls) {
  const std::string name =
      "a\x1b[2J\x9b"
      "b";
  Program p = start({"-c", name}, "gf");
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(Bytes{0x04});
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("\ngf: ready to receive a?[2J?b\r\n\r\ngf: a?[2J?b: arrived, 0 bytes, ", 0), 0u) << r.err;
  EXPECT_TRUE(exists(dir_ + "/" + name));
}

}  // namespace

namespace {

// An XMODEM data block with CRC-16.
Bytes data_block(uint8_t number, uint8_t fill) { return wire::block(number, Bytes(128, fill), true); }

struct CleanUpCase {
  const char* name;
  std::vector<std::string> env;
  bool kept;
};

class GwCleanUp : public Gw, public ::testing::WithParamInterface<CleanUpCase> {};

// A transfer cancelled half way leaves its partial file closed, or removed
// in restricted mode.
TEST_P(GwCleanUp, InterruptedFileIsClosedOrRemoved) {
  const CleanUpCase& c = GetParam();
  Program p = start({"-c", "part"}, "gf", c.env);
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(data_block(1, 'x'));
  EXPECT_TRUE(same_bytes(Bytes{0x06}, read_bytes(pair_.master, 1, 3000)));
  play(Bytes{0x18, 0x18});
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(exists(dir_ + "/part"), c.kept);
  if (c.kept) {
    EXPECT_EQ(read_file(dir_ + "/part"), std::string(128, 'x'));
  } else {
    EXPECT_NE(r.err.find("\r\ngf: part removed.\r\n"), std::string::npos) << r.err;
  }
}

// Under -D the data goes to the null device, so a failed transfer in
// restricted mode has no partial file to remove.
TEST_F(Gw, DiscardedOutputLeavesNothingToRemove) {
  Program p = start({"-D"}, "gj", {"SHELL=/bin/rsh"});
  EXPECT_TRUE(same_bytes(Bytes{'C'}, read_bytes(pair_.master, 1, 3000)));
  play(block0(bytes_of(std::string("newname\0", 8) + "1000")));
  EXPECT_TRUE(same_bytes(Bytes{0x06, 'C'}, read_bytes(pair_.master, 2, 3000)));
  play(data_block(1, 'x'));
  EXPECT_TRUE(same_bytes(Bytes{0x06}, read_bytes(pair_.master, 1, 3000)));
  play(Bytes{0x18, 0x18});
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, 128);
  EXPECT_EQ(r.err.find("removed"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir_ + "/newname"));
}

INSTANTIATE_TEST_SUITE_P(
    CleanUp, GwCleanUp,
    ::testing::Values(CleanUpCase{.name = "PartialFileKept", .env = {}, .kept = true},
                      CleanUpCase{.name = "RestrictedRemoves", .env = {"SHELL=/bin/rsh"}, .kept = false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
