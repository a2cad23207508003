// SPDX-License-Identifier: MIT
// Header transmission: the exact bytes of hex, ZBIN and ZBIN32 headers.
#include <string>

#include "tests/frame/fixture.h"

namespace {

// Sends headers through zshhdr and zsbhdr and compares the bytes that reach the line with the
// bytes expected, so a change in framing, escaping, CRC or flushing shows. The table test loads
// the frame layer's global settings from a row, sends one header and collects the output before
// the next row. Further tests cover when a header leaves the output buffer, what is printed at
// Verbose 3 and 9, the byte order of stored positions, and the name lookups. The settings are
// globals, so each test sets what it depends on before it sends.
enum class Form { Hex, Binary };

// The rows use designated initialisers, which must follow the order of declaration, so a field
// added here has to be placed where the rows can name it in turn.
struct SendCase {
  const char* name;
  Form form;
  int type;
  Bytes header;
  int send_crc32 = 0;
  // Copied to LeadingNulls. It shows on the wire only for a binary ZDATA header, and a negative
  // count sends nothing extra.
  int leading_nulls = 0;
  Bytes wire;
};

// A hex header opens with two 0x2a bytes, a binary one with a single 0x2a. The last byte, 'B', is
// also the format that the reader reports for a hex header.
const Bytes kHexStart = {0x2a, 0x2a, 0x18, 0x42};

TEST_F(FrameTest, HeadersOnTheWire) {
  const SendCase cases[] = {
      {.name = "hex ZRQINIT",
       .form = Form::Hex,
       .type = ZRQINIT,
       .header = {0, 0, 0, 0},
       .wire = joined({kHexStart, "00000000000000", {0x0d, 0x8a, 0x11}})},
      {.name = "hex ZRINIT, CRC be50",
       .form = Form::Hex,
       .type = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .wire = joined({kHexStart, "0100000023be50", {0x0d, 0x8a, 0x11}})},
      {.name = "hex ZRQINIT with ZF0 ZCOMMAND, CRC 3273",
       .form = Form::Hex,
       .type = ZRQINIT,
       .header = {0, 0, 0, 0x12},
       .wire = joined({kHexStart, "00000000123273", {0x0d, 0x8a, 0x11}})},
      {.name = "hex ZFIN: no XON",
       .form = Form::Hex,
       .type = ZFIN,
       .header = {0, 0, 0, 0},
       .wire = joined({kHexStart, "0800000000022d", {0x0d, 0x8a}})},
      {.name = "hex ZACK: no XON",
       .form = Form::Hex,
       .type = ZACK,
       .header = {0, 0, 0, 0},
       .wire = joined({kHexStart, "0300000000eed2", {0x0d, 0x8a}})},
      {.name = "hex ZNAK: XON",
       .form = Form::Hex,
       .type = ZNAK,
       .header = {0, 0, 0, 0},
       .wire = joined({kHexStart, "0600000000cd85", {0x0d, 0x8a, 0x11}})},
      {.name = "ZFILE as ZBIN",
       .form = Form::Binary,
       .type = ZFILE,
       .header = {0, 0, 0, 0},
       .wire = {0x2a, 0x18, 0x41, 0x04, 0x00, 0x00, 0x00, 0x00, 0x89, 0x06}},
      {.name = "ZFILE as ZBIN32",
       .form = Form::Binary,
       .type = ZFILE,
       .header = {0, 0, 0, 0},
       .send_crc32 = 1,
       .wire = {0x2a, 0x18, 0x43, 0x04, 0x00, 0x00, 0x00, 0x00, 0xdd, 0x51, 0xa2, 0x33}},
      {.name = "ZDATA at 0x1811 as ZBIN: 0x11 and 0x18 escaped",
       .form = Form::Binary,
       .type = ZDATA,
       .header = {0x11, 0x18, 0, 0},
       .wire = {0x2a, 0x18, 0x41, 0x0a, 0x18, 0x51, 0x18, 0x58, 0x00, 0x00, 0xc1, 0x7f}},
      {.name = "ZDATA at 0x1811 with three leading NULs",
       .form = Form::Binary,
       .type = ZDATA,
       .header = {0x11, 0x18, 0, 0},
       .leading_nulls = 3,
       .wire = {0x00, 0x00, 0x00, 0x2a, 0x18, 0x41, 0x0a, 0x18, 0x51, 0x18, 0x58, 0x00, 0x00, 0xc1, 0x7f}},
      {.name = "leading NULs only before ZDATA",
       .form = Form::Binary,
       .type = ZEOF,
       .header = {0, 0, 0, 0},
       .leading_nulls = 3,
       .wire = binary_header('A', ZEOF, {0, 0, 0, 0})},
      {.name = "negative leading NULs send none",
       .form = Form::Binary,
       .type = ZDATA,
       .header = {0, 0, 0, 0},
       .leading_nulls = -4,
       .wire = binary_header('A', ZDATA, {0, 0, 0, 0})},
      {.name = "ZDATA at 0x400 as ZBIN32",
       .form = Form::Binary,
       .type = ZDATA,
       .header = {0x00, 0x04, 0, 0},
       .send_crc32 = 1,
       .wire = {0x2a, 0x18, 0x43, 0x0a, 0x00, 0x04, 0x00, 0x00, 0x60, 0x47, 0x9b, 0x8b}},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    SendCrc32 = c.send_crc32;
    LeadingNulls = c.leading_nulls;
    LineWriter.OutCrc32 = 1 - c.send_crc32;  // every header rewrites it
    if (c.form == Form::Hex) {
      zshhdr(c.type, c.header.data());
      EXPECT_EQ(LineWriter.OutCrc32, 0);
    } else {
      zsbhdr(c.type, c.header.data());
      EXPECT_EQ(LineWriter.OutCrc32, c.send_crc32);
    }
    EXPECT_TRUE(same_bytes(c.wire, line_output()));
  }
}

TEST_F(FrameTest, HexHeaderIgnoresSendCrc32) {
  SendCrc32 = true;
  zshhdr(ZRINIT, Bytes{0, 0, 0, 0x23}.data());
  EXPECT_EQ(LineWriter.OutCrc32, 0);
  EXPECT_TRUE(same_bytes(joined({kHexStart, "0100000023be50", {0x0d, 0x8a, 0x11}}), line_output()));
}

// Headers go out at once, except a binary ZDATA header, whose subpackets
// follow it in the same write.
TEST_F(FrameTest, OnlyZdataWaitsForItsSubpackets) {
  const uint8_t zero[4] = {0, 0, 0, 0};
  zshhdr(ZRINIT, zero);
  // 21 is 4 opening bytes, 14 hex digits for the type, four header bytes and CRC, then CR, LF with
  // the parity bit and XON.
  EXPECT_EQ(read_bytes(pair_.master, 21, 200).size(), 21u);
  zsbhdr(ZFILE, zero);
  EXPECT_EQ(read_bytes(pair_.master, 10, 200).size(), 10u);
  zsbhdr(ZDATA, zero);
  // Nothing may arrive before the explicit flush. The 10 bytes read after it are 3 opening bytes,
  // the type, four header bytes and a 2-byte CRC, none of them escaped.
  EXPECT_TRUE(read_bytes(pair_.master, 1, 30).empty());
  flush_output();
  EXPECT_EQ(read_bytes(pair_.master, 10, 200).size(), 10u);
}

TEST_F(FrameTest, HeaderDebugLines) {
  Verbose = 3;
  testing::internal::CaptureStderr();
  zshhdr(ZRINIT, Bytes{0, 0, 0, 0x23}.data());
  zsbhdr(ZDATA, Bytes{0x00, 0x04, 0, 0}.data());
  zsbhdr(21, Bytes{0, 0, 0, 0}.data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zshhdr: ZRINIT 23000000\nzsbhdr: ZDATA 400\nzsbhdr: 21 0\n");

  // At 9 the hex digits are traced; the second CRC call shows the whole
  // 16-bit value.
  Verbose = 9;
  testing::internal::CaptureStderr();
  zshhdr(ZRINIT, Bytes{0, 0, 0, 0x23}.data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zshhdr: ZRINIT 23000000\nzputhex: 01\nzputhex: 00\nzputhex: 00\nzputhex: 00\nzputhex: 23\n"
            "zputhex: BE\nzputhex: BE50\n");
  (void)line_output();
}

TEST(Position, StoredLeastSignificantByteFirst) {
  reset_frame_state();
  // The values from 0x80000000 up have the top bit set, which would expose a signed conversion or
  // shift on the way in or out.
  const uint32_t positions[] = {0x01020304u, 0u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  for (uint32_t p : positions) {
    store_position(p);
    EXPECT_EQ(OutHeader[ZP0], p & 0xff);
    EXPECT_EQ(OutHeader[ZP3], p >> 24);
    EXPECT_EQ(header_position(OutHeader), p);
  }
  store_position(0x01020304u);
  // ZP0 to ZP3 count from the front of the header and ZF0 to ZF3 from the back, so ZP0 and ZF3
  // name the same byte.
  EXPECT_EQ(Bytes(OutHeader, OutHeader + 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
  // The flag view of the same bytes: ZF0 is the last on the wire.
  EXPECT_EQ(OutHeader[ZF0], 0x01);
  EXPECT_EQ(OutHeader[ZF3], 0x04);
  reset_frame_state();
}

// Names exist for types -3 to 20, and the lookup returns null on either side of that range, so a
// caller must check before printing. End codes are found both in their plain form and in the GOT_
// form that zrdata returns.
TEST(Names, FrameTypesAndEndCodes) {
  EXPECT_STREQ(frame_type_name(-3), "Carrier Lost");
  EXPECT_STREQ(frame_type_name(TIMEOUT), "TIMEOUT");
  EXPECT_STREQ(frame_type_name(ERROR), "ERROR");
  EXPECT_STREQ(frame_type_name(ZRQINIT), "ZRQINIT");
  EXPECT_STREQ(frame_type_name(ZCHALLENGE), "ZCHALLENGE");
  EXPECT_STREQ(frame_type_name(ZSTDERR), "ZSTDERR");
  EXPECT_STREQ(frame_type_name(20), "xxxxx");
  EXPECT_EQ(frame_type_name(21), nullptr);
  EXPECT_EQ(frame_type_name(-4), nullptr);
  EXPECT_EQ(frame_type_name(GOT_CAN), nullptr);
  EXPECT_STREQ(frame_end_name(ZCRCE), "ZCRCE");
  EXPECT_STREQ(frame_end_name(GOT_ZCRCG), "ZCRCG");
  EXPECT_STREQ(frame_end_name(ZCRCQ), "ZCRCQ");
  EXPECT_STREQ(frame_end_name(GOT_ZCRCW), "ZCRCW");
}

}  // namespace
