// SPDX-License-Identifier: MIT
// Data subpackets over a real pseudo-terminal: zsdata's exact bytes, and a few
// zrdata rows fed whole (the scripted suite runs every row at every cut).
#include <string>

#include "tests/frame/fixture.h"
#include "tests/frame/subpacket_cases.h"

namespace {

const Bytes kData = {0x41, 0x42, 0x18, 0x11, 0x0d, 0x8d, 0x40, 0x0d, 0x7f, 0xff, 0x10, 0x93, 0x00};
const Bytes kDataOnWire = {0x41, 0x42, 0x18, 0x58, 0x18, 0x51, 0x0d, 0x8d, 0x40,
                           0x18, 0x4d, 0x7f, 0xff, 0x18, 0x50, 0x18, 0xd3, 0x00};

struct SendCase {
  const char* name;
  int crc32;
  int end;
  Bytes wire;
  bool flushed;  // on the line without a flush_output of the caller's
};

TEST_F(FrameTest, ZsdataOnTheWire) {
  const SendCase cases[] = {
      {.name = "CRC-16, ZCRCW",
       .crc32 = 0,
       .end = ZCRCW,
       .wire = joined({kDataOnWire, {0x18, 0x6b, 0x69, 0x17, 0x11}}),
       .flushed = true},
      {.name = "CRC-32, ZCRCW",
       .crc32 = 1,
       .end = ZCRCW,
       .wire = joined({kDataOnWire, {0x18, 0x6b, 0x52, 0x95, 0x22, 0xda, 0x11}}),
       .flushed = true},
      {.name = "CRC-16, ZCRCG",
       .crc32 = 0,
       .end = ZCRCG,
       .wire = joined({kDataOnWire, {0x18, 0x69, 0x49, 0x55}}),
       .flushed = false},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineWriter.OutCrc32 = c.crc32;
    LineWriter.PrevSentByte = 0;
    zsdata(kData.data(), static_cast<int>(kData.size()), c.end);
    Bytes before_flush = read_bytes(pair_.master, c.wire.size(), c.flushed ? 500 : 30);
    Bytes all = joined({before_flush, line_output()});
    EXPECT_TRUE(same_bytes(c.wire, all));
    EXPECT_EQ(before_flush.size(), c.flushed ? c.wire.size() : 0u);
  }
}

TEST_F(FrameTest, ZsdataEmptyAndDebugLine) {
  Verbose = 3;
  testing::internal::CaptureStderr();
  zsdata(nullptr, 0, ZCRCW);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zsdata: 0 ZCRCW\n");
  uint16_t crc = crc16_of({0x6b});
  EXPECT_TRUE(same_bytes({0x18, 0x6b, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x11}, line_output()));
}

// The encoder's memory runs on across the ZDLE and end code: a CRC byte is
// judged against the last data byte, so a CR there follows the '@'.
TEST_F(FrameTest, ZsdataCrcBytesFollowTheLastDataByte) {
  LineWriter.OutCrc32 = false;
  const Bytes crc16_data = {0x25, 0x40};  // CRC-16 8d54
  zsdata(crc16_data.data(), 2, ZCRCE);
  EXPECT_TRUE(same_bytes({0x25, 0x40, 0x18, 0x68, 0x18, 0xcd, 0x54}, line_output()));
  EXPECT_EQ(LineWriter.PrevSentByte, 0x54);

  LineWriter.OutCrc32 = true;
  const Bytes crc32_data = {0x62, 0x6a, 0x40};  // CRC-32 463b080d
  zsdata(crc32_data.data(), 3, ZCRCE);
  EXPECT_TRUE(same_bytes({0x62, 0x6a, 0x40, 0x18, 0x68, 0x18, 0x4d, 0x08, 0x3b, 0x46}, line_output()));
}

TEST_F(FrameTest, ZrdataRowsOverThePseudoTerminal) { run_pty_rows(zrdata_cases(), expect_zrdata_row); }

}  // namespace
