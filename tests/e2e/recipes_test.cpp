// SPDX-License-Identifier: MIT
// The recipes of the README and the manual pages, each run as a user runs
// it, with the real programs: a shell at the far end of a line (and what a
// plain "gw" there does), socat over TCP, a command pair joined by socat
// (with a local command in place of ssh), and resume after a cut line.  The
// terminal-program recipe (picocom) is e2e/picocom_test.cpp.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/cable.h"
#include "tests/support/handed_line.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tools/child_process.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;
const std::string kPath = "PATH=" + kBin + ":/usr/bin:/bin";
constexpr uid_t kNobody = 65534;

// The user nobody can run the programs from the build tree (every directory
// above it searchable).
bool nobody_can_run(const std::string& program) {
  child_process::Start how;
  how.prepare = [] { return setgid(kNobody) == 0 && setuid(kNobody) == 0; };
  how.body = [&program] { return access(program.c_str(), X_OK) == 0 ? 0 : 1; };
  child_process::Child child = child_process::start(how);
  return child_process::wait(child, 5000).status == 0;
}

// A shell on the far end of the line, as a serial console gives one: the
// terminal in the cooked mode a login leaves it in, the shell its
// controlling process (without job control, so that what it starts stays in
// its process group), kw and gw on its PATH, the prompt "far$ ".
// `shell` is /bin/sh, or /bin/bash with its line editor (which echoes what
// is typed ahead only once it reads it again) and none of its start files.
class FarShell {
 public:
  FarShell(const std::string& device, const std::string& cwd, bool as_nobody, const std::string& shell = "/bin/sh") {
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << device;
    set_cooked(fd);
    child_process::Start how;
    how.argv = {shell, "+m", "-i"};
    if (shell == "/bin/bash") how.argv = {shell, "--norc", "--noprofile", "+m", "-i"};
    how.path = shell;
    how.cwd = cwd;
    how.in.fd = how.out.fd = how.err.fd = fd;
    how.close_others = true;
    how.env = {kPath, "PS1=far$ ", "ENV=", "HOME=/"};
    how.prepare = [as_nobody] {
      if (ioctl(0, TIOCSCTTY, 0) != 0) return false;
      return !as_nobody || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
    };
    shell_ = child_process::start(how);
    close(fd);
  }
  ~FarShell() {
    if (shell_.pid > 0) kill(-shell_.pid, SIGKILL);  // with whatever it started
    (void)child_process::wait(shell_, 5000);
  }
  FarShell(const FarShell&) = delete;
  FarShell& operator=(const FarShell&) = delete;

 private:
  child_process::Child shell_;
};

// This end of the line as a user's terminal: what is typed goes to the far
// end, what comes back is read.  Closed while a program of this end holds
// the line.
class Terminal {
 public:
  explicit Terminal(std::string device) : device_(std::move(device)) { open(); }
  ~Terminal() { close(); }
  void open() { fd_ = open_raw(device_); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void type(const std::string& keys) { write_all(fd_, keys.data(), keys.size()); }
  // Reads until `text` has come (true) or `timeout_ms` passed.
  bool sees(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (seen_.find(text) == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      struct pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n > 0) seen_.append(buffer, static_cast<std::size_t>(n));
    }
    before_ = seen_.substr(0, seen_.find(text));
    seen_.erase(0, seen_.find(text) + text.size());
    return true;
  }
  const std::string& seen() const { return seen_; }
  // What came before the text the last sees() found.
  const std::string& before() const { return before_; }

 private:
  std::string device_;
  int fd_ = -1;
  std::string seen_, before_;
};

// gw's ZRINIT in hex, as it shows on a terminal: gw is ready.
constexpr const char* kReceiverReady = "B0100000023be50";

// kw and gw typed at the far shell in helper mode, the other program on this
// end of the line, both ways; kw's opening "gw" and Enter reach the far gw,
// which takes them for noise.  The shell works afterwards.
TEST(Recipes, ShellAtTheFarEndRunsThemWithMinusPMinus) {
  const std::string near = make_temp_dir(), far = make_temp_dir();
  const std::string up = random_bytes(40000, 31), down = random_bytes(30000, 32);
  write_file(near + "/up.bin", up);
  write_file(far + "/down.bin", down);
  CableHeld held;
  const Cable& cable = held.cable;
  FarShell shell(cable.b, far, false);
  Terminal terminal(cable.a);
  ASSERT_TRUE(terminal.sees("far$ ", 5000)) << terminal.seen();

  terminal.type("gw -P -\r");
  ASSERT_TRUE(terminal.sees(kReceiverReady, 5000)) << terminal.seen();
  terminal.close();
  ProgramResult kw = run_program(kBin + "/kw", {"-P", cable.a, "up.bin"}, near);
  EXPECT_EQ(kw.status, 0) << kw.err;
  EXPECT_EQ(read_file(far + "/up.bin"), up);

  terminal.open();
  ASSERT_TRUE(terminal.sees("far$ ", 5000)) << "gw ended: the prompt is back\n" << terminal.seen();
  EXPECT_EQ(terminal.before().find("OO"), std::string::npos) << "kw's closing OO reached the shell";
  terminal.type("kw -P - down.bin\r");
  ASSERT_TRUE(terminal.sees("kw -P - down.bin", 5000)) << terminal.seen();
  terminal.close();
  ProgramResult gw = run_program(kBin + "/gw", {"-P", cable.a}, near);
  EXPECT_EQ(gw.status, 0) << gw.err;
  EXPECT_EQ(read_file(near + "/down.bin"), down);

  terminal.open();
  terminal.type("echo far shell $((40 + 2))\r");
  EXPECT_TRUE(terminal.sees("far shell 42", 5000)) << terminal.seen();
}

// A transfer to a gw typed at the far shell ends early there (a file-size
// limit; SIGTERM), while kw here streams a file of shell command lines: gw
// cancels, reads away what is still on its way until the line is quiet, and
// only then gives the terminal back to the shell, which runs none of them.
TEST(Recipes, FarShellRunsNothingOfATransferThatEndedEarly) {
  struct Case {
    const char* name;
    const char* far_command;
    bool terminated;  // SIGTERM to the far gw part way
  } cases[] = {
      {"a file-size limit", "(ulimit -f 1024; exec gw -P -)\r", false},
      {"SIGTERM", "(sh -c 'echo far-gw-pid=$PPID'; exec gw -P -)\r", true},
  };
  std::string lines;
  for (int i = 0; lines.size() < 4000000; ++i) lines += "touch inj." + std::to_string(i) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string near = make_temp_dir(), far = make_temp_dir();
    write_file(near + "/cmds.txt", lines);
    CableHeld held;
    const Cable& cable = held.cable;
    FarShell shell(cable.b, far, false);
    Terminal terminal(cable.a);
    ASSERT_TRUE(terminal.sees("far$ ", 5000)) << terminal.seen();
    terminal.type(c.far_command);
    long far_gw = 0;
    if (c.terminated) {
      // The echo of the command line, then what it printed.
      ASSERT_TRUE(terminal.sees("far-gw-pid=", 5000) && terminal.sees("far-gw-pid=", 5000)) << terminal.seen();
      ASSERT_TRUE(terminal.sees("\n", 5000));
      far_gw = std::atol(terminal.before().c_str());
      ASSERT_GT(far_gw, 0) << terminal.before();
    }
    ASSERT_TRUE(terminal.sees(kReceiverReady, 5000)) << terminal.seen();
    terminal.close();

    int line = open_raw(cable.a);
    child_process::Start how;
    how.argv = {"kw", "-P", "-", "cmds.txt"};
    how.path = kBin + "/kw";
    how.cwd = near;
    how.in.fd = how.out.fd = line;
    how.err.path = near + "/kw.err";
    child_process::Child kw = child_process::start(how);
    close(line);
    if (c.terminated) {
      EXPECT_TRUE(wait_for::file_reaches(far + "/cmds.txt", 300000, 10000));
      kill(static_cast<pid_t>(far_gw), SIGTERM);
    }
    child_process::Ended ended = child_process::wait(kw, 30000);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_NE(ended.status, 0) << read_file(near + "/kw.err");

    terminal.open();
    // The prompt once the far gw has let go of the terminal (what is typed
    // before goes with the rest).
    EXPECT_TRUE(terminal.sees("far$ ", 10000)) << terminal.seen();
    terminal.type("echo far shell $((40 + 2))\r");
    EXPECT_TRUE(terminal.sees("far shell 42", 10000)) << terminal.seen();
    std::size_t run = 0;
    for (const std::string& name : list_directory(far)) run += name.rfind("inj.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(run, 0u) << "command lines the far shell ran";
    EXPECT_LT(read_file(far + "/cmds.txt").size(), lines.size());
  }
}

// kw started with nothing running at a far shell: its "gw" and Enter make
// the shell run a plain gw, which opens its own COM 1, not the line.  Its
// complaint comes back over the line and shows among kw's messages as the
// far end's text, and kw gives up; the 'C' of "COM1" in it is no YMODEM
// request, so no block goes to the shell, which is still there once Enter
// clears the rest of what kw sent.  With bash, whose line editor echoes what
// kw typed ahead only once gw has ended, the complaint comes first; with sh
// the terminal's echo of kw's ZRQINIT comes first.  The far shell runs as a
// user that may not open /dev/ttyS0, so that no real port is touched.
TEST(Recipes, PlainGwAtAFarShellOpensItsComOneNotTheLine) {
  const bool as_nobody = geteuid() == 0;
  if (!as_nobody && access("/dev/ttyS0", R_OK | W_OK) == 0) {
    GTEST_SKIP() << "this user may open /dev/ttyS0: the far gw would use a real port";
  }
  if (as_nobody && !nobody_can_run(kBin + "/gw")) GTEST_SKIP() << "the user nobody cannot reach " << kBin;
  for (const char* program : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(program);
    if (access(program, X_OK) != 0) continue;
    const std::string near = make_temp_dir();
    write_file(near + "/up.bin", random_bytes(5000, 33));
    CableHeld held;
    const Cable& cable = held.cable;
    FarShell shell(cable.b, "/", as_nobody, program);
    Terminal terminal(cable.a);
    ASSERT_TRUE(terminal.sees("far$ ", 5000)) << terminal.seen();
    terminal.close();

    ProgramResult kw = run_program(kBin + "/kw", {"-P", cable.a, "-t", "10", "up.bin"}, near, {}, "", 30000);
    EXPECT_FALSE(kw.timed_out);
    EXPECT_EQ(kw.status, 128);
    EXPECT_NE(kw.err.find("\nkw: far end: gw: cannot open COM1 (/dev/ttyS0): "), std::string::npos) << kw.err;
    for (std::size_t at = kw.err.find("far end: "); at != std::string::npos; at = kw.err.find("far end: ", at + 1)) {
      std::string line = kw.err.substr(at, kw.err.find('\n', at) - at);
      EXPECT_EQ(line.find("up.bin"), std::string::npos) << "a block with the name went to the shell: " << line;
    }

    terminal.open();
    terminal.type("\recho far shell $((40 + 2))\r");
    EXPECT_TRUE(terminal.sees("far shell 42", 5000)) << terminal.seen();
  }
}

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  EXPECT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &length), 0);
  close(s);
  return ntohs(a.sin_port);
}

struct TcpCase {
  const char* name;
  const char* listener;   // the far end's program, run by socat for the connection
  const char* connector;  // this end's
  const char* shell;      // SHELL for the far end ("" keeps the caller's)
  bool sends;             // this end sends (else it fetches)
  // The listener without nofork, this many times: socat runs the program
  // as its child and ends it with SIGTERM once the child has closed its end
  // of the connection, at a moment of its own.
  int rounds_forked = 0;
};

// socat listening on a TCP port with one program, socat connecting to it
// with the other; with nofork socat becomes the program, and its status is
// the program's.  Without it socat's status does not tell the program's,
// but a program whose transfer is over keeps its outcome and says nothing
// of a signal.
TEST(Recipes, SocatOverTcp) {
  const std::string socat = find_on_path("socat");
  if (socat.empty()) GTEST_SKIP() << "socat is not installed (apt-get install --no-install-recommends socat)";
  const TcpCase cases[] = {
      {.name = "send to a listening gw",
       .listener = "gw -P -",
       .connector = "kw -P - report.bin",
       .shell = "",
       .sends = true},
      {.name = "the same in restricted mode",
       .listener = "gw -P -",
       .connector = "kw -P - report.bin",
       .shell = "SHELL=/bin/rbash",
       .sends = true},
      {.name = "fetch from a listening kw",
       .listener = "kw -P - report.bin",
       .connector = "gw -P -",
       .shell = "",
       .sends = false},
      {.name = "send to a listening gw, without nofork",
       .listener = "gw -P -",
       .connector = "kw -P - report.bin",
       .shell = "",
       .sends = true,
       .rounds_forked = 8},
      {.name = "fetch from a listening kw, without nofork",
       .listener = "kw -P - report.bin",
       .connector = "gw -P -",
       .shell = "",
       .sends = false,
       .rounds_forked = 8},
  };
  for (const TcpCase& c : cases) {
    const bool forked = c.rounds_forked > 0;
    for (int round = 0; round < (forked ? c.rounds_forked : 1); ++round) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      const std::string near = make_temp_dir(), far = make_temp_dir();
      const std::string data = random_bytes(forked ? 50000 : 200000, 34 + round);
      write_file((c.sends ? near : far) + "/report.bin", data);
      const std::string port = std::to_string(free_port());
      std::vector<std::string> far_env = {kPath};
      if (*c.shell != 0) far_env.push_back(c.shell);
      Program listener = start_program(socat,
                                       {"-d", "-d", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr",
                                        std::string("EXEC:") + c.listener + (forked ? "" : ",nofork")},
                                       far, far_env);
      ASSERT_TRUE(wait_for::text_in_file(listener.err_path, "listening on", 1, 5000)) << read_file(listener.err_path);
      ProgramResult here = run_program(socat, {"TCP:127.0.0.1:" + port, std::string("EXEC:") + c.connector + ",nofork"},
                                       near, {kPath});
      ProgramResult there = wait_program(listener, 20000);
      // A forked child outlives socat by a moment: until its session is empty.
      EXPECT_TRUE(wait_for::session_ended(listener.pid, 5000)) << "the child still runs";
      there.err = read_file(listener.err_path);
      EXPECT_EQ(here.status, 0) << here.err;
      EXPECT_EQ(there.status, 0) << there.err;
      EXPECT_EQ(there.err.find("caught signal"), std::string::npos) << there.err;
      EXPECT_EQ(read_file((c.sends ? far : near) + "/report.bin"), data);
    }
  }
}

struct PairCase {
  const char* name;
  const char* remote;  // the far program, after "ssh far" (here: after "env -C <far directory>")
  const char* local;
  bool pulls;  // the file comes from the far end
};

// Two commands joined by socat: one runs here, the other at the far end
// through a remote command (ssh far ...); here env -C stands in for ssh.
// nofork gives the local program's status.
TEST(Recipes, CommandPairJoinedBySocat) {
  const std::string socat = find_on_path("socat");
  if (socat.empty()) GTEST_SKIP() << "socat is not installed (apt-get install --no-install-recommends socat)";
  const PairCase cases[] = {
      {.name = "pull a file", .remote = "kw -P - notes.txt", .local = "gw -P -", .pulls = true},
      {.name = "push a file", .remote = "gw -P -", .local = "kw -P - notes.txt", .pulls = false},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string near = make_temp_dir(), far = make_temp_dir();
    const std::string data = random_bytes(100000, 35);
    write_file((c.pulls ? far : near) + "/notes.txt", data);
    ProgramResult r = run_program(socat,
                                  {"EXEC:env -C " + far + " " + c.remote, std::string("EXEC:") + c.local + ",nofork"},
                                  near, {kPath});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("caught signal"), std::string::npos) << r.err;
    EXPECT_EQ(read_file((c.pulls ? near : far) + "/notes.txt"), data);
  }
}

// The line dies part way (the null-modem's -k); kw fails after its
// time-out, gw is stopped, and keeps what arrived.  kw -r on a new line
// sends only the rest: fewer bytes cross it than the file has.
TEST(Recipes, ResumeAfterACutLine_Slow) {
  const std::string near = make_temp_dir(), far = make_temp_dir();
  const std::string data = random_bytes(300000, 36);
  write_file(near + "/big.bin", data);
  {
    CableHeld cut({"-k", "100000"});
    Program gw = start_program(kBin + "/gw", {"-P", cut.cable.a}, far);
    ProgramResult kw = run_program(kBin + "/kw", {"-P", cut.cable.b, "-t", "10", "big.bin"}, near);
    EXPECT_EQ(kw.status, 128) << kw.err;
    kill(gw.pid, SIGINT);  // the user gives up at the far end
    EXPECT_EQ(wait_program(gw, 5000).status, 130);
  }
  const std::size_t kept = read_file(far + "/big.bin").size();
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, data.size());
  EXPECT_EQ(read_file(far + "/big.bin"), data.substr(0, kept));

  const std::string trace = make_temp_dir() + "/line";
  {
    CableHeld line({"-T", trace});
    Program gw = start_program(kBin + "/gw", {"-P", line.cable.a}, far);
    ProgramResult kw = run_program(kBin + "/kw", {"-P", line.cable.b, "-r", "big.bin"}, near);
    EXPECT_EQ(kw.status, 0) << kw.err;
    EXPECT_EQ(wait_program(gw, 5000).status, 0);
  }
  EXPECT_EQ(read_file(far + "/big.bin"), data);
  EXPECT_LT(read_file(trace + ".ba").size(), data.size()) << "kw sent the whole file again";
}

}  // namespace
