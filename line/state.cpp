// SPDX-License-Identifier: MIT
#include "line/state.h"

#include <cstring>

// The start values, written once: the definitions and reset_line_state()
// both come from this list.
#define LINE_STATE(X)   \
  X(PortHandle, -1)     \
  X(PortOutput, -1)     \
  X(PortNumber, 1)      \
  X(PortDevice, nullptr) \
  X(HelperMode, 0)      \
  X(Baudrate, 2400u)    \
  X(BaudrateGiven, 0)   \
  X(Verbose, 0)         \
  X(RetryCount, 0)      \
  X(InterruptPending, 0)  \
  X(InterruptRouted, 0)

#define DEFINE_STATE(name, value) decltype(name) name = value;
#define RESET_STATE(name, value) name = value;

LINE_STATE(DEFINE_STATE)
PortErrorRecord PortError{};

void reset_line_state() {
  LINE_STATE(RESET_STATE)
  std::memset(&PortError, 0, sizeof PortError);
}
