// SPDX-License-Identifier: MIT
// Rows of zrdata over raw inputs: what it returns, stores and prints, and
// what it leaves unread.  The rows run over the scripted port at every cut, a
// few of them also over a real pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame/state.h"
#include "line/state.h"
#include "tests/frame/far_end.h"

// Copies the bytes from index `from` to the end. `from` must not exceed the size, since an
// iterator past end() is undefined; equal to the size gives an empty result. Rows use it to name
// what a read leaves: cutting 8 from the subpacket of "12345678" leaves its ZDLE, end code and
// CRC.
inline Bytes tail_of(const Bytes& bytes, std::size_t from) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
}

// Rows use designated initializers, so fields must be named in this order. An omitted field claims
// its default: nothing stored, nothing counted, nothing unread, nothing printed.
struct SubpacketCase {
  const char* name;
  // 'C' makes zrdata check a CRC-32; the rows with 'A' and 'B' both check a CRC-16.
  int format;  // LastHeaderFormat of the header before: 'A', 'B' or 'C'
  // The most data bytes zrdata accepts. The byte that exceeds it is still stored before the read
  // fails, so the buffer needs length + 1 bytes.
  int length;
  Bytes input;
  int result;
  // Filled in for failed reads too: data goes into the buffer before its CRC is checked.
  Bytes stored = {};     // the buffer's first bytes afterwards
  // Stays 0 for every row that fails, even when `stored` is not empty.
  int received = 0;      // ReceivedLength
  Bytes unread = {};     // left on the line
  std::string log = "";  // standard error at Verbose 3
  int escape_controls = 0;
  bool pty = false;  // also run over a real pseudo-terminal
};

// The pointer carries no length, so a zero byte cannot be part of the text; rows that need one
// spell out a byte list.
inline Bytes text(const char* s) { return bytes_of(s); }

// Call this from inside a test, because it makes a check of its own while building the rows.
inline std::vector<SubpacketCase> zrdata_cases() {
  const Bytes seven = text("1234567");
  const Bytes eight = text("12345678");
  const Bytes hello32 = subpacket(text("hello"), ZCRCW, true);
  // Rows below index into this vector: 0 to 4 are data, 5 and 6 the ZDLE and end code, 7 to 10 the
  // CRC. A CRC-16 read takes 7 and 8 and leaves 9 and 10. An escaped CRC byte would shift these
  // positions and the cuts made from the end.
  EXPECT_EQ(hello32.size(), 5u + 2u + 4u) << "the CRC bytes of this vector travel plain";
  // What the CRC of the ZRUB row covers: the decoded bytes 0x7f and 0xff, then the end code, but
  // not the ZDLE before it.
  const Bytes rub_covered = {0x7f, 0xff, 0x6b};
  // Without "hello" this is 6b 2d 08 09, then the real end 18 69, then the CRC. With a ZDLE put
  // before it, 18 6b reads as ZCRCW and 2d 08 09 as three CRC bytes; the real end then comes where
  // the fourth belongs. The read stops there, 6 bytes in.
  const Bytes joined32 = tail_of(subpacket(text("hello\x6b\x2d\x08\x09"), ZCRCG, true), 5);
  // The same for two CRC bytes: 2d is taken as the first and 18 69 comes in place of the second,
  // so 4 bytes are used up.
  const Bytes joined16 = tail_of(subpacket(text("hello\x6b\x2d"), ZCRCG, false), 5);
  // A good read stops right after the CRC, so the XON that follows a ZCRCW stays unread. A failed
  // read stops at the byte that decided it, and the rest stays for the next reader.
  return {
      {.name = "exactly length bytes",
       .format = 'B',
       .length = 7,
       .input = joined({subpacket(seven, ZCRCW, false), {0x11}}),
       .result = GOT_ZCRCW,
       .stored = seven,
       .received = 7,
       .unread = {0x11},
       .log = "zrdata: 7  ZCRCW\n",
       .pty = true},
      {.name = "one byte too many",
       .format = 'A',
       .length = 7,
       .input = subpacket(eight, ZCRCW, false),
       .result = ERROR,
       .stored = eight,
       .unread = tail_of(subpacket(eight, ZCRCW, false), 8),
       .log = "Retry 0: Data subpacket too long\n"},
      {.name = "length 0 and one byte",
       .format = 'A',
       .length = 0,
       .input = subpacket(text("z"), ZCRCW, false),
       .result = ERROR,
       .stored = text("z"),
       .unread = tail_of(subpacket(text("z"), ZCRCW, false), 1),
       .log = "Retry 0: Data subpacket too long\n"},
      {.name = "CRC-32 subpacket read after a CRC-16 header",
       .format = 'B',
       .length = 1024,
       .input = joined({hello32, {0x11}}),
       .result = ERROR,
       .stored = text("hello"),
       .unread = {hello32[9], hello32[10], 0x11},
       .log = "Retry 0: Bad CRC\n"},
      {.name = "CRC-32 after a ZBIN32 header",
       .format = 'C',
       .length = 1024,
       .input = subpacket(text("hello"), ZCRCG, true),
       .result = GOT_ZCRCG,
       .stored = text("hello"),
       .received = 5,
       .log = "zrdat32: 5 ZCRCG\n",
       .pty = true},
      {.name = "CRC-32 with a bad CRC",
       .format = 'C',
       .length = 1024,
       .input = joined({Bytes(hello32.begin(), hello32.end() - 1), {static_cast<uint8_t>(hello32.back() ^ 0x20)}}),
       .result = ERROR,
       .stored = text("hello"),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "CRC-16 with a bad CRC",
       .format = 'A',
       .length = 1024,
       .input = joined({text("ab"), {0x18, 0x6a, 0x00, 0x00}}),
       .result = ERROR,
       .stored = text("ab"),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "ZCRCE and ZCRCQ end codes",
       .format = 'A',
       .length = 1024,
       .input = joined({subpacket(text("e"), ZCRCE, false), subpacket(text("q"), ZCRCQ, false)}),
       .result = GOT_ZCRCE,
       .stored = text("e"),
       .received = 1,
       .unread = subpacket(text("q"), ZCRCQ, false),
       .log = "zrdata: 1  ZCRCE\n"},
      {.name = "cancel inside the data",
       .format = 'A',
       .length = 1024,
       .input = joined({text("ab"), {0x18, 0x18, 0x18, 0x18, 0x18}}),
       .result = ZCAN,
       .stored = text("ab"),
       .log = "Retry 0: Sender Canceled\n",
       .pty = true},
      {.name = "cancel among the CRC bytes",
       .format = 'A',
       .length = 1024,
       .input = joined({text("ab"), {0x18, 0x6b, 0x01, 0x18, 0x18, 0x18, 0x18, 0x18}}),
       .result = ZCAN,
       .stored = text("ab"),
       .log = "Retry 0: Sender Canceled\n"},
      // A ZDLE come in before a data byte that reads as an end code: the
      // bytes up to the real end would pass the check as CRC bytes, with
      // data lost, so an end among the CRC bytes refuses the subpacket.
      {.name = "end code among the CRC-32 bytes",
       .format = 'C',
       .length = 1024,
       .input = joined({text("hello"), {0x18}, joined32}),
       .result = ERROR,
       .stored = text("hello"),
       .unread = tail_of(joined32, 6),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "end code among the CRC-16 bytes",
       .format = 'A',
       .length = 1024,
       .input = joined({text("hello"), {0x18}, joined16}),
       .result = ERROR,
       .stored = text("hello"),
       .unread = tail_of(joined16, 4),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "silence inside the data",
       .format = 'A',
       .length = 1024,
       .input = text("abc"),
       .result = TIMEOUT,
       .stored = text("abc"),
       .log = "Retry 0: TIMEOUT\n"},
      {.name = "silence among the CRC bytes",
       .format = 'C',
       .length = 1024,
       .input = Bytes(hello32.begin(), hello32.end() - 2),
       .result = TIMEOUT,
       .stored = text("hello"),
       .log = "Retry 0: TIMEOUT\n",
       .pty = true},
      {.name = "bad escape",
       .format = 'A',
       .length = 1024,
       .input = {'a', 0x18, 0x20, 'b'},
       .result = ERROR,
       .stored = text("a"),
       .unread = text("b"),
       .log = "Retry 0: Bad escape sequence 20\nRetry 0: Bad data subpacket\n"},
      {.name = "ZRUB0 and ZRUB1",
       .format = 'A',
       .length = 1024,
       .input =
           joined({{0x18, 0x6c, 0x18, 0x6d, 0x18, 0x6b},
                   {static_cast<uint8_t>(crc16_of(rub_covered) >> 8), static_cast<uint8_t>(crc16_of(rub_covered))}}),
       .result = GOT_ZCRCW,
       .stored = {0x7f, 0xff},
       .received = 2,
       .log = "zrdata: 2  ZCRCW\n"},
      {.name = "XON and XOFF skipped, outside the CRC",
       .format = 'A',
       .length = 1024,
       .input = joined({{'a', 0x11, 'b', 0x13, 0x91, 0x18, 0x11, 0x93, 0x6b},
                        tail_of(subpacket(text("ab"), ZCRCW, false), 4)}),
       .result = GOT_ZCRCW,
       .stored = text("ab"),
       .received = 2,
       .log = "zrdata: 2  ZCRCW\n",
       .pty = true},
      {.name = "bare controls dropped while escaping",
       .format = 'A',
       .length = 1024,
       .input = joined({{0x01, 'a', 0x0d, 0x8a}, tail_of(subpacket(text("a"), ZCRCW, false), 1)}),
       .result = GOT_ZCRCW,
       .stored = text("a"),
       .received = 1,
       .log = "zrdata: 1  ZCRCW\n",
       .escape_controls = 1},
      {.name = "empty subpacket",
       .format = 'B',
       .length = 1024,
       .input = joined({subpacket({}, ZCRCW, false), {0x11}}),
       .result = GOT_ZCRCW,
       .unread = {0x11},
       .log = "zrdata: 0  ZCRCW\n"},
  };
}

// zrdata once with the row's settings, its input already on the line: the
// result, the bytes it stores (and none beyond) and the lines it prints at
// Verbose 3.  What it leaves unread is the caller's to check.
inline void expect_zrdata_row(const SubpacketCase& c) {
  // Must come before the settings below, which it would otherwise undo.
  reset_frame_state();
  // In tenths of a second, so the silence rows end quickly on a real line too.
  ReadTimeout = 2;
  Verbose = 3;
  // zrdata has no parameter for the CRC kind; it goes by what the last header read left here.
  LastHeaderFormat = c.format;
  EscapeControls = c.escape_controls;
  // A value no row expects, so a zrdata that failed to set the count would show.
  ReceivedLength = 99;
  // The longest length in the rows, 1024, and one more for the byte that is too many.
  uint8_t buffer[1025];
  std::fill(buffer, buffer + sizeof buffer, 0xee);
  // The capture encloses the call alone, so the log holds just what zrdata prints.
  testing::internal::CaptureStderr();
  int result = zrdata(buffer, c.length);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ReceivedLength, c.received);
  EXPECT_TRUE(same_bytes(c.stored, Bytes(buffer, buffer + c.stored.size()))) << "buffer";
  // Only the first byte after the expected data is examined. A row's `stored` must therefore stay
  // shorter than the buffer and its data must not run on with 0xee. With nothing stored, this
  // checks that buffer[0] is untouched.
  EXPECT_EQ(buffer[c.stored.size()], 0xee) << "stored beyond";
  EXPECT_EQ(log, c.log);
}
