// SPDX-License-Identifier: MIT
// A real terminal program: picocom in tmux, driven with keys as a user
// drives it, holds one end of the null-modem and runs kw and gw as its send
// and receive commands (-P -); the other program runs on the other end.
// Files go both ways intact, and the terminal works afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/cable.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One tmux server of the test's own, on its own socket.
class Tmux {
 public:
  Tmux(std::string tmux, std::string dir) : tmux_(std::move(tmux)), dir_(std::move(dir)), socket_(dir_ + "/tmux") {}
  ~Tmux() { (void)run({"kill-server"}); }
  ProgramResult run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-S", socket_};
    all.insert(all.end(), args.begin(), args.end());
    return run_program(tmux_, all, dir_, {"TERM=xterm", "HOME=" + dir_}, "", 10000);
  }
  std::string screen() { return run({"capture-pane", "-p", "-t", "kwgw", "-S", "-200"}).out; }
  // Waits until `text` shows `count` times on the screen.
  bool shows(const std::string& text, int count, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (count_of(screen(), text) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "kwgw"};
    args.insert(args.end(), keys.begin(), keys.end());
    (void)run(args);
  }

 private:
  std::string tmux_, dir_, socket_;
};

TEST(Picocom, SendAndReceiveKeysMoveFilesAndTheTerminalWorksAfter) {
  const std::string picocom = find_on_path("picocom"), tmux_path = find_on_path("tmux");
  if (picocom.empty() || tmux_path.empty()) {
    GTEST_SKIP() << "picocom or tmux is not installed (apt-get install --no-install-recommends picocom tmux)";
  }
  const std::string home = make_temp_dir(), near = make_temp_dir(), far = make_temp_dir();
  const std::string up = random_bytes(30000, 21), down = random_bytes(20000, 22);
  write_file(near + "/up.bin", up);
  write_file(far + "/down.bin", down);
  CableHeld held;
  const Cable& cable = held.cable;
  Tmux tmux(tmux_path, home);
  ProgramResult started = tmux.run(
      {"new-session", "-d", "-s", "kwgw", "-x", "132", "-y", "50", "-c", near,
       "env PATH=" + kBin + ":/usr/bin:/bin " + picocom + " --send-cmd 'kw -P -' --receive-cmd 'gw -P -' -b 115200 " +
           cable.a + "; echo picocom ended with status $?; sleep 10"});
  ASSERT_EQ(started.status, 0) << started.err;
  ASSERT_TRUE(tmux.shows("Terminal ready", 1, 5000)) << tmux.screen();

  // Send key: picocom asks for the file names and runs kw with them.  Each
  // key is pressed once the far program's first header shows on the screen,
  // as a user sees it.  picocom makes its port blocking for the command and
  // leaves it so; had it seen the port readable in the same look as the key,
  // it would read there after the command, which took those bytes, and
  // block until the far end sent again.
  Program gw = start_program(kBin + "/gw", {"-P", cable.b, "-t", "50"}, far);
  ASSERT_TRUE(tmux.shows("B0100000023be50", 1, 5000)) << tmux.screen();
  tmux.keys({"C-a", "C-s"});
  ASSERT_TRUE(tmux.shows("*** file:", 1, 5000)) << tmux.screen();
  tmux.keys({"up.bin", "Enter"});
  ProgramResult r = wait_program(gw, 20000);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(tmux.shows("*** exit status: 0 ***", 1, 5000)) << tmux.screen();
  EXPECT_EQ(read_file(far + "/up.bin"), up);
  EXPECT_TRUE(tmux.shows("kw: up.bin: sent, 30000 bytes", 1, 100)) << tmux.screen();

  // Receive key: picocom asks for arguments (none) and runs gw.
  Program kw = start_program(kBin + "/kw", {"-P", cable.b, "-t", "50", "down.bin"}, far);
  ASSERT_TRUE(tmux.shows("B00000000000000", 1, 5000)) << tmux.screen();
  tmux.keys({"C-a", "C-r"});
  ASSERT_TRUE(tmux.shows("*** file:", 2, 5000)) << tmux.screen();
  tmux.keys({"Enter"});
  ProgramResult s = wait_program(kw, 20000);
  EXPECT_EQ(s.status, 0) << s.err;
  ASSERT_TRUE(tmux.shows("*** exit status: 0 ***", 2, 5000)) << tmux.screen();
  EXPECT_EQ(read_file(near + "/down.bin"), down);
  EXPECT_TRUE(tmux.shows("gw: down.bin: arrived, 20000 bytes", 1, 100)) << tmux.screen();

  // The terminal afterwards: what is typed arrives at the far end as typed,
  // and what the far end sends shows on the screen.
  int end_b = open_raw(cable.b);
  tmux.keys({"hello"});
  std::vector<uint8_t> typed = read_bytes(end_b, 5, 3000);
  EXPECT_EQ(std::string(typed.begin(), typed.end()), "hello") << tmux.screen();
  write_all(end_b, "world\r\n", 7);
  EXPECT_TRUE(tmux.shows("world", 1, 3000)) << tmux.screen();
  close(end_b);
}

}  // namespace
