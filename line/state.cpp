// SPDX-License-Identifier: MIT
#include "line/state.h"

#include <cstring>

// The start values, written once: the definitions and the resets both come
// from these lists.  The open line's descriptors are apart from the settings:
// open_line sets them and close_line clears them, and a program's reset
// (which resets the settings) leaves a line that is open as it is.
#define LINE_PORT(X) \
  X(PortHandle, -1)  \
  X(PortOutput, -1)  \
  X(LineLost, false)

#define LINE_SETTINGS(X)  \
  X(PortNumber, 1)        \
  X(PortDevice, nullptr)  \
  X(HelperMode, false)    \
  X(Baudrate, 2400u)      \
  X(BaudrateGiven, false) \
  X(Verbose, 0)           \
  X(RetryCount, 0)        \
  X(ReadBound, 0LL)       \
  X(InterruptPending, 0)  \
  X(InterruptRouted, 0)   \
  X(ProgressLineOpen, 0)  \
  X(EchoSink, nullptr)    \
  X(ProgressOnTerminal, false)

#define DEFINE_STATE(name, value) decltype(name) name = value;
#define RESET_STATE(name, value) name = value;

LINE_PORT(DEFINE_STATE)
LINE_SETTINGS(DEFINE_STATE)
PortErrorRecord PortError{};

void reset_line_settings() {
  LINE_SETTINGS(RESET_STATE)
  std::memset(&PortError, 0, sizeof PortError);
}

void reset_line_state() {
  LINE_PORT(RESET_STATE)
  reset_line_settings();
}
