// SPDX-License-Identifier: MIT
// Rows of zgethdr over raw inputs: each with every field it leaves behind,
// what it leaves unread and the lines it prints.  The rows run over the
// scripted port at every cut, a few of them also over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/state.h"
#include "line/state.h"
#include "tests/frame/far_end.h"

// Two ZPAD, ZDLE and 'B', the start of a hex header. It has to stay above kZrinit, whose
// initialiser reads it.
inline const Bytes kHexStart = {0x2a, 0x2a, 0x18, 0x42};

// A hex header as the far end sends it, digits in lower case.
inline Bytes hex_header(uint8_t type, const Bytes& four, bool xon = true) {
  // at() throws if four holds fewer than four bytes, so a short row fails loudly instead of
  // reading past the end.
  return wire::hex_header_with(type, {four.at(0), four.at(1), four.at(2), four.at(3)}, xon);
}

// Takes its argument by value, so kZrinit itself stays as it is. Bytes that already have the top
// bit, such as 0x8a, do not change, while the closing 0x11 becomes 0x91, which is what the parity
// row expects to find unread.
inline Bytes with_parity(Bytes bytes) {
  for (uint8_t& b : bytes) b |= 0x80;
  return bytes;
}

// Digits in order: type 01, the four header bytes 00 00 00 23, then CRC be50. CR, 0x8a and XON
// follow; zgethdr takes the first two and leaves the XON, hence the 0x11 in the unread field of
// rows that use this header whole.
inline const Bytes kZrinit = joined({kHexStart, "0100000023be50", {0x0d, 0x8a, 0x11}});

struct HeaderCase {
  const char* name;
  Bytes input;
  int result;
  Bytes header = {0, 0, 0, 0};  // InHeader afterwards
  uint32_t position = 0;        // InPosition afterwards
  int format = 0;               // LastHeaderFormat
  int crc32 = 0;                // InCrc32
  int seen = 0;                 // ZmodemSeen
  Bytes unread = {};            // left on the line
  std::string log = "";         // standard error at Verbose 3
  int receive_window = 1400;    // with Baudrate 2400: the allowance
  uint32_t baudrate = 2400;
  bool pty = false;  // also run over a real pseudo-terminal
};

inline std::vector<HeaderCase> zgethdr_cases() {
  const Bytes zfile16 = binary_header('A', ZFILE, {1, 2, 3, 4});
  const Bytes zfile32 = binary_header('C', ZFILE, {1, 2, 3, 4});
  return {
      {.name = "hex ZRINIT",
       .input = kZrinit,
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n",
       .pty = true},
      {.name = "upper-case hex digits",
       .input = joined({kHexStart, "0100000023BE50", {0x0d, 0x8a, 0x11}}),
       .result = ERROR,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .unread = joined({"E50", {0x0d, 0x8a, 0x11}}),
       .log = "Retry 0: Got ERROR\nzgethdr: ERROR 23000000\n"},
      {.name = "hex digits 0x57..0x60 pass as 0..9",
       .input = joined({kHexStart, "W1WWWWWW23be5W", {0x0d, 0x8a, 0x11}}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "ZFILE as ZBIN",
       .input = zfile16,
       .result = ZFILE,
       .header = {1, 2, 3, 4},
       .position = 0x04030201,
       .format = 'A',
       .seen = 1,
       .log = "zgethdr: ZFILE 4030201\n"},
      {.name = "ZFILE as ZBIN32",
       .input = zfile32,
       .result = ZFILE,
       .header = {1, 2, 3, 4},
       .position = 0x04030201,
       .format = 'C',
       .crc32 = 'C',
       .seen = 1,
       .log = "zgethdr: ZFILE 4030201\n",
       .pty = true},
      {.name = "position above 2 GiB",
       .input = binary_header('C', ZDATA, {0xff, 0xff, 0xff, 0xfe}),
       .result = ZDATA,
       .header = {0xff, 0xff, 0xff, 0xfe},
       .position = 0xfeffffff,
       .format = 'C',
       .crc32 = 'C',
       .seen = 1,
       .log = "zgethdr: ZDATA feffffff\n"},
      {.name = "three ZPAD",
       .input = joined({{0x2a}, kZrinit}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "first ZPAD as 0xaa",
       .input = joined({{0xaa}, Bytes(kZrinit.begin() + 1, kZrinit.end())}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "parity bits everywhere",
       .input = with_parity(kZrinit),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x91},
       .log = "zgethdr: ZRINIT 23000000\n",
       .pty = true},
      {.name = "XON and XOFF among the hex digits",
       .input = joined({{0x2a, 0x2a, 0x11, 0x18, 0x13, 0x42}, "01000", {0x91}, "00023be", {0x93}, "50", {0x0d, 0x8a}}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "hex header ended by another character: it is lost",
       .input = joined({kHexStart, "0100000023be50xy"}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {'y'},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "hex header with a bad CRC: line end left",
       .input = joined({kHexStart, "0100000023be51", {0x0d, 0x8a, 0x11}}),
       .result = ERROR,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .unread = {0x0d, 0x8a, 0x11},
       .log = "Retry 0: Bad CRC\nRetry 0: Got ERROR\nzgethdr: ERROR 23000000\n"},
      {.name = "ZNAK",
       .input = hex_header(ZNAK, {0, 0, 0, 0}),
       .result = ZNAK,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "Retry 0: Got ZNAK\nzgethdr: ZNAK 0\n"},
      {.name = "type without a name",
       .input = hex_header(21, {5, 0, 0, 0}),
       .result = 21,
       .header = {5, 0, 0, 0},
       .position = 5,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: 21 5\n"},
      {.name = "allowance 5: four garbage characters",
       .input = joined({"abc", {0x01}, kZrinit}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n",
       .receive_window = 0,
       .baudrate = 5},
      {.name = "allowance 5: five garbage characters",
       .input = joined({"abcd", {0x01}, kZrinit}),
       .result = ERROR,
       .unread = kZrinit,
       .log = "Retry 0: Garbage count exceeded\n",
       .receive_window = 0,
       .baudrate = 5,
       .pty = true},
      {.name = "a lone ZPAD counts as garbage when the next character is",
       .input = joined({"*x*x", {0x00}, kZrinit}),
       .result = ERROR,
       .unread = kZrinit,
       .log = "Retry 0: Garbage count exceeded\n",
       .receive_window = 0,
       .baudrate = 3},
      {.name = "five CAN",
       .input = {0x18, 0x18, 0x18, 0x18, 0x18},
       .result = ZCAN,
       .log = "Retry 0: Got ZCAN\nzgethdr: ZCAN 0\n",
       .pty = true},
      {.name = "four CAN, then silence",
       .input = {0x18, 0x18, 0x18, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n",
       .pty = true},
      {.name = "garbage breaks a CAN run",
       .input = {0x18, 'x', 0x18, 0x18, 0x18, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "CAN then ZCRCW",
       .input = {0x18, 'k', 'z'},
       .result = ERROR,
       .unread = {'z'},
       .log = "Retry 0: Got ERROR\nzgethdr: ERROR 0\n"},
      {.name = "two CAN, a header start, then four CAN: the ZPAD started the count over",
       .input = {0x18, 0x18, 0x2a, 0x18, 0x18, 0x18, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "ZPAD ZDLE, then five CAN",
       .input = {0x2a, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18},
       .result = ZCAN,
       .log = "Retry 0: Got ZCAN\nzgethdr: ZCAN 0\n"},
      {.name = "ZDLE and four CAN inside a binary header",
       .input = {0x2a, 0x18, 0x41, 0x04, 0x18, 0x18, 0x18, 0x18, 0x18},
       .result = ZCAN,
       .format = 'A',
       .log = "Retry 0: Got ZCAN\nzgethdr: ZCAN 0\n"},
      {.name = "end code inside a binary header is passed up",
       .input = {0x2a, 0x18, 0x43, 0x04, 0x07, 0x18, 0x68},
       .result = GOT_ZCRCE,
       .header = {7, 0, 0, 0},
       .position = 7,
       .format = 'C',
       .crc32 = 'C',
       .log = "zgethdr: 360 7\n"},
      {.name = "bad escape inside a binary header",
       .input = {0x2a, 0x18, 0x41, 0x18, 0x20},
       .result = ERROR,
       .format = 'A',
       .log = "Retry 0: Bad escape sequence 20\nRetry 0: Got ERROR\nzgethdr: ERROR 0\n"},
      {.name = "ZBIN with a bad CRC still sets the position",
       .input = {0x2a, 0x18, 0x41, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00},
       .result = ERROR,
       .header = {1, 2, 3, 4},
       .position = 0x04030201,
       .format = 'A',
       .log = "Retry 0: Bad CRC\nRetry 0: Got ERROR\nzgethdr: ERROR 4030201\n"},
      {.name = "ZBIN32 with a bad CRC",
       .input = joined({Bytes(zfile32.begin(), zfile32.end() - 1), {static_cast<uint8_t>(zfile32.back() ^ 1)}}),
       .result = ERROR,
       .header = {1, 2, 3, 4},
       .position = 0x04030201,
       .format = 'C',
       .crc32 = 'C',
       .log = "Retry 0: Bad CRC\nRetry 0: Got ERROR\nzgethdr: ERROR 4030201\n"},
      {.name = "silence", .input = {}, .result = TIMEOUT, .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "silence after ZPAD ZDLE",
       .input = {0x2a, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n",
       .pty = true},
  };
}

// zgethdr once with the row's settings, its input already on the line: the
// result, the fields it leaves and the lines it prints at Verbose 3.  What
// it leaves unread is the caller's to check.
inline void expect_zgethdr_row(const HeaderCase& c) {
  // Comes before the settings so that it cannot undo them. The zero defaults in the rows depend on
  // it, since the previous row may have left a header and position behind.
  reset_frame_state();
  // Rows that end in silence return only when this runs out, so it also sets how long they take.
  ReadTimeout = 2;
  // Set for every row, the defaults included, or the tiny allowance of one row would carry over
  // into the next.
  ReceiveWindow = c.receive_window;
  Baudrate = c.baudrate;
  // The expected logs need this level; they include the closing "zgethdr:" line as well as the
  // "Retry" lines.
  Verbose = 3;
  testing::internal::CaptureStderr();
  int result = zgethdr(InHeader, 0);
  // Ends the capture before anything is checked. Each call has to end its own, because gtest
  // allows only one stderr capture at a time.
  std::string log = testing::internal::GetCapturedStderr();
  // EXPECT rather than ASSERT from here on, so one wrong field does not hide the others and the
  // caller still goes on to check the unread bytes.
  EXPECT_EQ(result, c.result);
  EXPECT_TRUE(same_bytes(c.header, Bytes(InHeader, InHeader + 4))) << "InHeader";
  // Checked whatever the result: a binary header with a bad CRC returns ERROR and still leaves
  // 0x04030201 here, so callers cannot take a changed position as a sign of success.
  EXPECT_EQ(InPosition, c.position);
  EXPECT_EQ(LastHeaderFormat, c.format);
  EXPECT_EQ(InCrc32, c.crc32);
  EXPECT_EQ(ZmodemSeen, c.seen);
  EXPECT_EQ(log, c.log);
}
