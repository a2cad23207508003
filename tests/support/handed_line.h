// SPDX-License-Identifier: MIT
// A line handed to a program as its standard input and output (helper mode),
// the way a terminal program hands over its port or a network helper its
// connection: one terminal, a pair of pipes, or a socket.  The test holds
// the far side of it; with a relay, the far side is joined to a fresh
// pseudo-terminal that a program at the far end opens as its device.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

enum class LineKind { Pty, Pipes, Socket };
const char* kind_name(LineKind kind);
// The name of a test over line kinds (Terminal, PipePair, SocketPair), for
// INSTANTIATE_TEST_SUITE_P.
struct LineKindTestName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    switch (info.param) {
      case LineKind::Pty: return "Terminal";
      case LineKind::Pipes: return "PipePair";
      case LineKind::Socket: return "SocketPair";
    }
    return "Unknown";
  }
};

struct HandedLine {
  LineKind kind = LineKind::Pty;
  int helper_in = -1, helper_out = -1;  // the program's standard input and output (the test keeps them open too)
  int near_in = -1, near_out = -1;      // the test's side: what the program writes, and where to write to it
  PtyPair terminal;                     // Pty: the program's terminal (the test's side is its master)
  PtyPair far;                          // with a relay: the far program's device is far.slave_path
  std::thread relay;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<uint8_t> written;  // with a relay: every byte the program wrote on the line
};

// Makes the line.  A Pty line's terminal is opened once more for the
// program (its own open file, as a terminal program's port is), in raw mode
// as open_pty_pair leaves it.  With `relay`, bytes go both ways between the
// line and the far device until close_handed_line.
std::unique_ptr<HandedLine> open_handed_line(LineKind kind, bool relay);
void close_handed_line(HandedLine& line);
// The bytes the program wrote so far (relay only).
std::vector<uint8_t> written_by_helper(HandedLine& line);

// How the program's standard descriptors are set up, besides the line.
struct HelperStart {
  const char* argv0 = nullptr;  // the name it sees; nullptr: the path
  bool error_on_line = false;   // standard error is the line too (as a network daemon gets it)
  bool no_input = false;        // standard input is not open
  const char* env = nullptr;    // NAME=value added to its environment
};
// Runs `path` with the line as standard input and output, standard error
// captured (or the line), in `cwd`, in a session of its own, with no other
// descriptor of the test.
Program start_helper(const std::string& path, const std::vector<std::string>& args, const HandedLine& line,
                     const std::string& cwd, const HelperStart& how = {});

// What is put back on every way out: the file status flags of both
// descriptors (O_NONBLOCK) and, for a terminal, its settings.
struct LineState {
  int in_flags = -1, out_flags = -1;
  bool terminal = false;
  std::string settings;  // the terminal's settings, readable, for a comparison that shows what changed
};
LineState state_of(const HandedLine& line);
// A terminal program's settings: canonical input with echo, CR to NL,
// XON/XOFF, output processing, 9600 bit/s, 8N1.
void set_cooked(int fd);
