// Data subpackets: zsdata's exact bytes, and zrdata over raw inputs split in
// two at every offset.
#include <string>

#include "tests/frame/fixture.h"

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
       .wire = wire({kDataOnWire, {0x18, 0x6b, 0x69, 0x17, 0x11}}),
       .flushed = true},
      {.name = "CRC-32, ZCRCW",
       .crc32 = 1,
       .end = ZCRCW,
       .wire = wire({kDataOnWire, {0x18, 0x6b, 0x52, 0x95, 0x22, 0xda, 0x11}}),
       .flushed = true},
      {.name = "CRC-16, ZCRCG",
       .crc32 = 0,
       .end = ZCRCG,
       .wire = wire({kDataOnWire, {0x18, 0x69, 0x49, 0x55}}),
       .flushed = false},
  };
  for (const SendCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutCrc32 = c.crc32;
    PrevSentByte = 0;
    zsdata(kData.data(), static_cast<int>(kData.size()), c.end);
    Bytes before_flush = read_bytes(pair_.master, c.wire.size(), c.flushed ? 500 : 30);
    Bytes all = wire({before_flush, line_output()});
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
  EXPECT_TRUE(same_bytes({0x18, 0x6b, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc), 0x11},
                         line_output()));
}

// The encoder's memory runs on across the ZDLE and end code: a CRC byte is
// judged against the last data byte, so a CR there follows the '@'.
TEST_F(FrameTest, ZsdataCrcBytesFollowTheLastDataByte) {
  OutCrc32 = 0;
  const Bytes crc16_data = {0x25, 0x40};  // CRC-16 8d54
  zsdata(crc16_data.data(), 2, ZCRCE);
  EXPECT_TRUE(same_bytes({0x25, 0x40, 0x18, 0x68, 0x18, 0xcd, 0x54}, line_output()));
  EXPECT_EQ(PrevSentByte, 0x54);

  OutCrc32 = 1;
  const Bytes crc32_data = {0x62, 0x6a, 0x40};  // CRC-32 463b080d
  zsdata(crc32_data.data(), 3, ZCRCE);
  EXPECT_TRUE(same_bytes({0x62, 0x6a, 0x40, 0x18, 0x68, 0x18, 0x4d, 0x08, 0x3b, 0x46}, line_output()));
}

Bytes tail_of(const Bytes& bytes, std::size_t from) { return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end()); }

struct ReadCase {
  const char* name;
  int format;  // LastHeaderFormat of the header before: 'A', 'B' or 'C'
  int length;
  Bytes input;
  int result;
  Bytes stored = {};           // the buffer's first bytes afterwards
  int received = 0;            // ReceivedLength
  Bytes unread = {};           // left on the line
  std::string log = "";        // standard error at Verbose 3
  int escape_controls = 0;
};

Bytes text(const char* s) { return bytes_of(s); }

TEST_F(FrameTest, ZrdataCases) {
  const Bytes seven = text("1234567");
  const Bytes eight = text("12345678");
  const Bytes hello32 = subpacket(text("hello"), ZCRCW, true);
  ASSERT_EQ(hello32.size(), 5u + 2u + 4u) << "the CRC bytes of this vector travel plain";
  const Bytes rub_covered = {0x7f, 0xff, 0x6b};
  const ReadCase cases[] = {
      {.name = "exactly length bytes",
       .format = 'B',
       .length = 7,
       .input = wire({subpacket(seven, ZCRCW, false), {0x11}}),
       .result = GOT_ZCRCW,
       .stored = seven,
       .received = 7,
       .unread = {0x11},
       .log = "zrdata: 7  ZCRCW\n"},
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
       .input = wire({hello32, {0x11}}),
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
       .log = "zrdat32: 5 ZCRCG\n"},
      {.name = "CRC-32 with a bad CRC",
       .format = 'C',
       .length = 1024,
       .input = wire({Bytes(hello32.begin(), hello32.end() - 1), {static_cast<uint8_t>(hello32.back() ^ 0x20)}}),
       .result = ERROR,
       .stored = text("hello"),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "CRC-16 with a bad CRC",
       .format = 'A',
       .length = 1024,
       .input = wire({text("ab"), {0x18, 0x6a, 0x00, 0x00}}),
       .result = ERROR,
       .stored = text("ab"),
       .log = "Retry 0: Bad CRC\n"},
      {.name = "ZCRCE and ZCRCQ end codes",
       .format = 'A',
       .length = 1024,
       .input = wire({subpacket(text("e"), ZCRCE, false), subpacket(text("q"), ZCRCQ, false)}),
       .result = GOT_ZCRCE,
       .stored = text("e"),
       .received = 1,
       .unread = subpacket(text("q"), ZCRCQ, false),
       .log = "zrdata: 1  ZCRCE\n"},
      {.name = "cancel inside the data",
       .format = 'A',
       .length = 1024,
       .input = wire({text("ab"), {0x18, 0x18, 0x18, 0x18, 0x18}}),
       .result = ZCAN,
       .stored = text("ab"),
       .log = "Retry 0: Sender Canceled\n"},
      {.name = "cancel among the CRC bytes",
       .format = 'A',
       .length = 1024,
       .input = wire({text("ab"), {0x18, 0x6b, 0x01, 0x18, 0x18, 0x18, 0x18, 0x18}}),
       .result = ZCAN,
       .stored = text("ab"),
       .log = "Retry 0: Sender Canceled\n"},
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
       .log = "Retry 0: TIMEOUT\n"},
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
       .input = wire({{0x18, 0x6c, 0x18, 0x6d, 0x18, 0x6b},
                      {static_cast<uint8_t>(crc16_of(rub_covered) >> 8), static_cast<uint8_t>(crc16_of(rub_covered))}}),
       .result = GOT_ZCRCW,
       .stored = {0x7f, 0xff},
       .received = 2,
       .log = "zrdata: 2  ZCRCW\n"},
      {.name = "XON and XOFF skipped, outside the CRC",
       .format = 'A',
       .length = 1024,
       .input = wire({{'a', 0x11, 'b', 0x13, 0x91, 0x18, 0x11, 0x93, 0x6b}, tail_of(subpacket(text("ab"), ZCRCW, false), 4)}),
       .result = GOT_ZCRCW,
       .stored = text("ab"),
       .received = 2,
       .log = "zrdata: 2  ZCRCW\n"},
      {.name = "bare controls dropped while escaping",
       .format = 'A',
       .length = 1024,
       .input = wire({{0x01, 'a', 0x0d, 0x8a}, tail_of(subpacket(text("a"), ZCRCW, false), 1)}),
       .result = GOT_ZCRCW,
       .stored = text("a"),
       .received = 1,
       .log = "zrdata: 1  ZCRCW\n",
       .escape_controls = 1},
      {.name = "empty subpacket",
       .format = 'B',
       .length = 1024,
       .input = wire({subpacket({}, ZCRCW, false), {0x11}}),
       .result = GOT_ZCRCW,
       .unread = {0x11},
       .log = "zrdata: 0  ZCRCW\n"},
  };
  uint8_t buffer[1025];
  for (const ReadCase& c : cases) {
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      reset_frame_state();
      ReadTimeout = 2;
      Verbose = 3;
      LastHeaderFormat = c.format;
      EscapeControls = c.escape_controls;
      ReceivedLength = 99;
      std::fill(buffer, buffer + sizeof buffer, 0xee);
      feed(c.input, split);
      testing::internal::CaptureStderr();
      int result = zrdata(buffer, c.length);
      std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(ReceivedLength, c.received);
      EXPECT_TRUE(same_bytes(c.stored, Bytes(buffer, buffer + c.stored.size()))) << "buffer";
      EXPECT_EQ(buffer[c.stored.size()], 0xee) << "stored beyond";
      EXPECT_EQ(log, c.log);
      EXPECT_TRUE(left_unread(c.unread));
    }
  }
}

}  // namespace
