// SPDX-License-Identifier: MIT
// What the frame layer sends, it reads back: headers and subpackets sent on
// the port, taken from the far end of the pseudo-terminal and sent back.
#include <random>
#include <string>

#include "tests/frame/fixture.h"

namespace {

// Sends headers and subpackets under four settings, captures the bytes from the line, feeds them
// back and checks that the readers recover the same types, contents and end codes. Each pass
// resets the frame state, applies one configuration, sends everything, and only then starts
// reading. The subpacket test also inspects the captured bytes for values that must not travel
// bare. Reading has to follow the order of sending, because the expected values are found by
// index.
struct Config {
  const char* name;
  int escape_controls;
  int crc32;
};

const Config kConfigs[] = {
    {.name = "CRC-16", .escape_controls = 0, .crc32 = 0},
    {.name = "CRC-32", .escape_controls = 0, .crc32 = 1},
    {.name = "CRC-16, escaping controls", .escape_controls = 1, .crc32 = 0},
    {.name = "CRC-32, escaping controls", .escape_controls = 1, .crc32 = 1},
};

// Bytes the line must never carry bare (XON only after a ZCRCW subpacket).
bool forbidden_on_line(uint8_t b, int escape_controls) {
  // 0x18 is allowed because it opens each escape, and 0x11 because the caller counts it
  // separately.
  if (b == 0x18 || b == 0x11) return false;
  // Matches 0x00 to 0x1f and 0x80 to 0x9f: 0x8d & 0x60 is 0, while 0x40 & 0x60 is 0x40.
  if (escape_controls != 0) return (b & 0x60) == 0;
  return b == 0x10 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93;
}

TEST_F(FrameTest, SubpacketsRoundTrip) {
  // The fixed seed makes the payloads the same on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<Bytes> payloads;
  Bytes all(256), reversed(256);
  for (int v = 0; v < 256; ++v) {
    all[v] = static_cast<uint8_t>(v);
    reversed[v] = static_cast<uint8_t>(255 - v);
  }
  payloads.push_back(all);
  payloads.push_back(reversed);
  payloads.push_back({});
  // Holds CR after '@' with and without parity bits, then five 0x18 data bytes, which would read
  // as a cancel if they went out unescaped.
  payloads.push_back({0x40, 0x0d, 0x40, 0x8d, 0xc0, 0x0d, 0x0d, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7f, 0xff});
  for (int n : {1, 17, 1023, 1024}) {
    Bytes p(static_cast<std::size_t>(n));
    for (uint8_t& b : p) b = static_cast<uint8_t>(random());
    payloads.push_back(p);
  }
  const int ends[] = {ZCRCG, ZCRCQ, ZCRCE, ZCRCW};

  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    reset_frame_state();
    EscapeControls = config.escape_controls;
    SendCrc32 = config.crc32;
    // Four different bytes show any mix-up in their order, and the set top bit shows a signed
    // comparison.
    const uint32_t position = 0x9abcdef0u;
    store_position(position);
    zsbhdr(ZDATA, OutHeader);
    int zcrcw_count = 0;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      // The eight payloads go through the four end codes twice, so payloads 3 and 7 end in ZCRCW
      // and two XONs are expected.
      int end = ends[i % 4];
      zcrcw_count += end == ZCRCW;
      zsdata(payloads[i].data(), static_cast<int>(payloads[i].size()), end);
    }
    Bytes line = line_output();
    int xon_count = 0;
    for (uint8_t b : line) {
      ASSERT_FALSE(forbidden_on_line(b, config.escape_controls)) << "byte " << int(b) << " on the line";
      xon_count += b == 0x11;
    }
    EXPECT_EQ(xon_count, zcrcw_count);

    feed(line, line.size() / 2);
    ReadTimeout = 5;
    ASSERT_EQ(zgethdr(InHeader, 0), ZDATA);
    EXPECT_EQ(InPosition, position);
    EXPECT_EQ(LastHeaderFormat, config.crc32 ? 'C' : 'A');
    // One byte more than the length passed to zrdata, which stores the byte that overruns before
    // it refuses the subpacket.
    uint8_t buffer[1025];
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      SCOPED_TRACE("subpacket " + std::to_string(i));
      ASSERT_EQ(zrdata(buffer, 1024), ends[i % 4] | kEventBit);
      ASSERT_EQ(ReceivedLength, static_cast<int>(payloads[i].size()));
      EXPECT_TRUE(same_bytes(payloads[i], Bytes(buffer, buffer + ReceivedLength)));
    }
    // The XON after an earlier ZCRCW is skipped by the next read. The last payload has index 7 and
    // also ends in ZCRCW, so its XON has no reader and stays on the line.
    EXPECT_TRUE(left_unread(ends[(payloads.size() - 1) % 4] == ZCRCW ? Bytes{0x11} : Bytes{}));
  }
}

// A run of headers of every type and form, sent back to back and read back
// in order.
TEST_F(FrameTest, HeadersRoundTrip) {
  std::mt19937 random(777);
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    reset_frame_state();
    EscapeControls = config.escape_controls;
    SendCrc32 = config.crc32;
    std::vector<Bytes> sent;
    for (int i = 0; i < 80; ++i) {
      for (uint8_t& b : OutHeader) b = static_cast<uint8_t>(random());
      if (i % 3 == 0) OutHeader[i % 4] = static_cast<uint8_t>(0x18 ^ (i & 0x80));
      // Types 0 to 19 come round four times. As 20 is even, even types always go out as hex and
      // odd ones as binary.
      if (i % 2 == 0) {
        zshhdr(i % 20, OutHeader);
      } else {
        zsbhdr(i % 20, OutHeader);
      }
      // Copied now, since the next turn overwrites OutHeader.
      sent.push_back(Bytes(OutHeader, OutHeader + 4));
    }
    feed(line_output(), 100);
    ReadTimeout = 5;
    for (int i = 0; i < 80; ++i) {
      SCOPED_TRACE("header " + std::to_string(i));
      // Stops at the first wrong type, because the headers after it would be compared out of step.
      ASSERT_EQ(zgethdr(InHeader, 0), i % 20);
      EXPECT_TRUE(same_bytes(sent[i], Bytes(InHeader, InHeader + 4)));
      EXPECT_EQ(InPosition, header_position(sent[i].data()));
      EXPECT_EQ(LastHeaderFormat, i % 2 == 0 ? 'B' : (config.crc32 ? 'C' : 'A'));
      EXPECT_EQ(InCrc32, i % 2 == 1 && config.crc32 ? 'C' : 0);
    }
    EXPECT_EQ(ZmodemSeen, 1);
    drain();
  }
}

}  // namespace
