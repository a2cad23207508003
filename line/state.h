// SPDX-License-Identifier: MIT
// Process-wide state of the serial line layer.  Each program holds one
// instance.  reset_line_settings() sets the start values of everything but
// the open line's descriptors (each program's one reset calls it);
// reset_line_state() sets those too, for the tests of this layer.
#pragma once

#include <csignal>
#include <cstdint>

#include "line/limits.h"

extern int PortHandle;  // descriptor the line is read from; -1 until an open succeeds
extern int PortOutput;  // descriptor the line is written to: PortHandle, but in helper mode; -1 until an open succeeds
// The far end of the line went away: an end of file or a hang-up on the
// input, a broken pipe or a hang-up on the output, a device that is gone.
// From then on every read gives CARRIER_LOST and every write goes nowhere at
// once.  Cleared by each open.
extern bool LineLost;
extern int PortNumber;          // COM port number from -P; COM N is /dev/ttyS<N-1>
extern const char* PortDevice;  // -P value that names a device path ("/dev/...", or /dev/ for "tty..."), or nullptr
extern bool HelperMode;         // -P -: the line is standard input and standard output, as handed over
extern uint32_t Baudrate;       // line bit rate, bits per second
extern bool BaudrateGiven;      // -B was given: helper mode keeps Baudrate rather than the line's own rate
extern int Verbose;             // diagnostic level: kQuiet .. kShowHexDigits (line/diag.h)
extern int RetryCount;          // running error count shown by log_retry
extern long long ReadBound;     // port_clock_ms() time, ms, beyond which no read waits; 0: none (bound_reads)
// Set by a signal handler that wants the program's attention without ending
// it: while set, every line wait ends at once (as a time-out), writes give up
// what is still queued, and sleeps end.  The program clears it when it has
// acted on it.
extern volatile sig_atomic_t InterruptPending;
// SIGINT goes to a handler that sets InterruptPending: line waits then watch
// for it (route_interrupt and ignore_interrupt keep this in step).
extern volatile sig_atomic_t InterruptRouted;
// echo_char hands each character here instead of writing it, when set (the
// sender shows the far end's text a line at a time).
extern void (*EchoSink)(int c);
extern bool ProgressOnTerminal;  // standard error is a terminal: the progress line is rewritten in place (progress.h)
// The progress line is the terminal's current line: what is written next
// ends it first, or takes its place (progress.h).  Read by signal handlers.
extern volatile sig_atomic_t ProgressLineOpen;

struct PortErrorRecord {
  int flag;                               // 1 once a failure is recorded
  char message[line_limits::kErrorText];  // first failure's format text
  char text[line_limits::kErrorText];     // that text expanded
};
extern PortErrorRecord PortError;  // sticky record of the run's first port failure

void reset_line_settings();
void reset_line_state();
