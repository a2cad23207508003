// SPDX-License-Identifier: MIT
// Rows of the ZDLE decoder over raw inputs: its result and what it leaves
// unread.  The rows run over the scripted port at every cut, a few of them
// also over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "frame/frame.h"
#include "frame/state.h"
#include "tests/frame/far_end.h"

struct DecodeCase {
  const char* name;
  int escape_controls = 0;
  Bytes input;
  int result;
  Bytes unread = {};  // left on the line after the call
  bool pty = false;   // also run over a real pseudo-terminal
};

inline std::vector<DecodeCase> decoder_cases() {
  return {
      {.name = "escaped CR", .input = {0x18, 0x4d}, .result = 0x0d, .pty = true},
      {.name = "escaped CAN with parity", .input = {0x18, 0xd8}, .result = 0x98},
      {.name = "ZRUB0", .input = {0x18, 0x6c}, .result = 0x7f},
      {.name = "ZRUB1", .input = {0x18, 0x6d}, .result = 0xff},
      {.name = "XON inside the escape skipped", .input = {0x18, 0x11, 0x4d}, .result = 0x0d},
      {.name = "XOFF with parity inside the escape", .input = {0x18, 0x93, 0x4d}, .result = 0x0d},
      {.name = "CAN after ZDLE swallowed", .input = {0x18, 0x18, 0x68}, .result = GOT_ZCRCE},
      {.name = "three CAN after ZDLE swallowed",
       .input = {0x18, 0x18, 0x18, 0x18, 0x6b},
       .result = GOT_ZCRCW,
       .pty = true},
      {.name = "ZCRCG", .input = {0x18, 0x69}, .result = GOT_ZCRCG},
      {.name = "ZCRCQ", .input = {0x18, 0x6a}, .result = GOT_ZCRCQ},
      {.name = "five CAN are one cancel", .input = {0x18, 0x18, 0x18, 0x18, 0x18}, .result = GOT_CAN},
      {.name = "six CAN: the sixth is left",
       .input = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18},
       .result = GOT_CAN,
       .unread = {0x18},
       .pty = true},
      {.name = "bad escape", .input = {0x18, 0x20, 0x41}, .result = ERROR, .unread = {0x41}, .pty = true},
      {.name = "bad escape: control after ZDLE", .input = {0x18, 0x01}, .result = ERROR},
      {.name = "bare control kept", .input = {0x01}, .result = 0x01},
      {.name = "bare control dropped when escaping", .escape_controls = 1, .input = {0x01, 0x41}, .result = 0x41},
      {.name = "control after ZDLE dropped when escaping",
       .escape_controls = 1,
       .input = {0x18, 0x01, 0x4d},
       .result = 0x0d},
      {.name = "bare XON skipped", .input = {0x11, 0x41}, .result = 0x41},
      {.name = "bare flow control with parity skipped", .input = {0x91, 0x93, 0x13, 0x00}, .result = 0x00},
      {.name = "high printable", .input = {0xe9}, .result = 0xe9},
      {.name = "0x98 bare is data", .input = {0x98}, .result = 0x98},
      {.name = "silence", .input = {}, .result = TIMEOUT},
      {.name = "silence after ZDLE", .input = {0x18}, .result = TIMEOUT, .pty = true},
      {.name = "silence inside a CAN run", .input = {0x18, 0x18, 0x18}, .result = TIMEOUT},
  };
}

// read_escaped once with the row's settings, its input already on the line.
// What it leaves unread is the caller's to check.
inline void expect_decoder_row(const DecodeCase& c) {
  ReadTimeout = 1;
  EscapeControls = c.escape_controls;
  EXPECT_EQ(read_escaped(), c.result);
}
