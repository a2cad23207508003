// SPDX-License-Identifier: MIT
// What the two POSIX port files share: the device driver (port_posix.cpp)
// and the line handed over on the standard descriptors (port_stdio_posix.cpp).
// Only those two include it.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "line/limits.h"
#include "line/port.h"
#include "line/state.h"

namespace port_posix {

constexpr const char* kCommsError = "COM001 A comms error has occured\n";

// The one place that restarts a system call a signal interrupted, unless
// the signal left an interrupt for the program to act on.
template <typename Call>
auto retry_eintr(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR && InterruptPending == 0);
  return r;
}

// "rc from <call> is <errno>" on standard output, at once.
inline void print_rc(const char* call, int err) {
  std::printf("rc from %s is %lu\n", call, static_cast<unsigned long>(err));
  std::fflush(stdout);
}

// Waits until the terminal `fd` has sent what it holds, for as long as the
// queue keeps going down and at most kDrainLimitMs without progress; what it
// still holds then is thrown away, so that neither a close nor a settings
// change that follows can block on a line that no longer takes anything (a
// peer holding XOFF, a stopped flow).  Only async-signal-safe calls: used
// from the signal path too.
inline void bounded_drain(int fd) {
  int last = -1;
  for (int idle = 0; idle < line_limits::kDrainLimitMs; idle += line_limits::kDrainStepMs) {
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
    if (last < 0 || pending < last) idle = 0;
    last = pending;
    port_sleep_ms(line_limits::kDrainStepMs);
  }
  (void)tcflush(fd, TCOFLUSH);
}

}  // namespace port_posix

// The handed-over line's settings and descriptor flags put back
// (port_stdio_posix.cpp); nothing when none were changed.  Async-signal-safe.
void port_stdio_restore();

// SIGPIPE held back (true) or let through again (false) for a line handed
// over on pipes or sockets, set once at its open and its close rather than
// around every write: a write to a far end that has closed then fails with
// EPIPE, a lost line, instead of ending the program.  On a port opened as a
// device a write never raises it.  Other writes (standard error) meet EPIPE
// too while the line is open.
void port_hold_broken_pipe(bool hold);
