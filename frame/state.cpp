// SPDX-License-Identifier: MIT
#include "frame/state.h"

#include <cstring>

#include "line/diag.h"

// The start values, written once: the definitions and reset_frame_state()
// both come from this list.
#define FRAME_STATE(X)       \
  X(InPosition, 0u)          \
  X(ReadTimeout, 100)        \
  X(ReceiveWindow, 1400)     \
  X(EscapeControls, 0)       \
  X(SendCrc32, false)        \
  X(InCrc32, 0)              \
  X(LastHeaderFormat, 0)     \
  X(ReceivedLength, 0)       \
  X(SubpacketInDoubt, false) \
  X(ZmodemSeen, false)       \
  X(LeadingNulls, 0)         \
  X(GarbageLeft, 3800LL)

#define DEFINE_STATE(name, value) decltype(name) name = value;
#define RESET_STATE(name, value) name = value;

FRAME_STATE(DEFINE_STATE)
uint8_t OutHeader[4] = {0, 0, 0, 0};
uint8_t InHeader[4] = {0, 0, 0, 0};
// The line's writer: the line's queue, memory 0 (the first byte of a run is
// judged against it), CRC-16.
constexpr FrameWriter kLineWriterStart = {nullptr, 0, 0, false, 0, false};
FrameWriter LineWriter = kLineWriterStart;

bool pass_over_garbage() {
  // The count drops before the test: a GarbageLeft of 3 passes two characters and refuses the
  // third.
  if (--GarbageLeft > 0) return true;
  log_retry("Garbage count exceeded");
  return false;
}

void reset_frame_state() {
  FRAME_STATE(RESET_STATE)
  std::memset(OutHeader, 0, sizeof OutHeader);
  std::memset(InHeader, 0, sizeof InHeader);
  LineWriter = kLineWriterStart;
}
