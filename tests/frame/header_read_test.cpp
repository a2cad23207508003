// Header reception: zgethdr over raw inputs, each also split in two at every
// offset, with every field it leaves behind and the lines it prints.
#include <string>

#include "tests/frame/fixture.h"

namespace {

const Bytes kHexStart = {0x2a, 0x2a, 0x18, 0x42};

// A hex header as the far end sends it, digits in lower case.
Bytes hex_header(uint8_t type, const Bytes& four, bool xon = true) {
  Bytes covered = {type};
  covered.insert(covered.end(), four.begin(), four.end());
  uint16_t crc = crc16_of(covered);
  covered.push_back(static_cast<uint8_t>(crc >> 8));
  covered.push_back(static_cast<uint8_t>(crc));
  Bytes out = kHexStart;
  static const char digits[] = "0123456789abcdef";
  for (uint8_t b : covered) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  out.push_back(0x0d);
  out.push_back(0x8a);
  if (xon) out.push_back(0x11);
  return out;
}

Bytes with_parity(Bytes bytes) {
  for (uint8_t& b : bytes) b |= 0x80;
  return bytes;
}

const Bytes kZrinit = wire({kHexStart, "0100000023be50", {0x0d, 0x8a, 0x11}});

struct ReadCase {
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
};

void expect_case(const ReadCase& c, int result) {
  EXPECT_EQ(result, c.result);
  EXPECT_TRUE(same_bytes(c.header, Bytes(InHeader, InHeader + 4))) << "InHeader";
  EXPECT_EQ(InPosition, c.position);
  EXPECT_EQ(LastHeaderFormat, c.format);
  EXPECT_EQ(InCrc32, c.crc32);
  EXPECT_EQ(ZmodemSeen, c.seen);
}

TEST_F(FrameTest, ZgethdrCases) {
  const Bytes zfile16 = binary_header('A', ZFILE, {1, 2, 3, 4});
  const Bytes zfile32 = binary_header('C', ZFILE, {1, 2, 3, 4});
  const ReadCase cases[] = {
      {.name = "hex ZRINIT",
       .input = kZrinit,
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "upper-case hex digits",
       .input = wire({kHexStart, "0100000023BE50", {0x0d, 0x8a, 0x11}}),
       .result = ERROR,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .unread = wire({"E50", {0x0d, 0x8a, 0x11}}),
       .log = "Retry 0: Got ERROR\nzgethdr: ERROR 23000000\n"},
      {.name = "hex digits 0x57..0x60 pass as 0..9",
       .input = wire({kHexStart, "W1WWWWWW23be5W", {0x0d, 0x8a, 0x11}}),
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
       .log = "zgethdr: ZFILE 4030201\n"},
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
       .input = wire({{0x2a}, kZrinit}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {0x11},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "first ZPAD as 0xaa",
       .input = wire({{0xaa}, Bytes(kZrinit.begin() + 1, kZrinit.end())}),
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
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "XON and XOFF among the hex digits",
       .input = wire({{0x2a, 0x2a, 0x11, 0x18, 0x13, 0x42}, "01000", {0x91}, "00023be", {0x93}, "50",
                      {0x0d, 0x8a}}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "hex header ended by another character: it is lost",
       .input = wire({kHexStart, "0100000023be50xy"}),
       .result = ZRINIT,
       .header = {0, 0, 0, 0x23},
       .position = 0x23000000,
       .format = 'B',
       .seen = 1,
       .unread = {'y'},
       .log = "zgethdr: ZRINIT 23000000\n"},
      {.name = "hex header with a bad CRC: line end left",
       .input = wire({kHexStart, "0100000023be51", {0x0d, 0x8a, 0x11}}),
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
       .input = wire({"abc", {0x01}, kZrinit}),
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
       .input = wire({"abcd", {0x01}, kZrinit}),
       .result = ERROR,
       .unread = kZrinit,
       .log = "Retry 0: Garbage count exceeded\n",
       .receive_window = 0,
       .baudrate = 5},
      {.name = "a lone ZPAD counts as garbage when the next character is",
       .input = wire({"*x*x", {0x00}, kZrinit}),
       .result = ERROR,
       .unread = kZrinit,
       .log = "Retry 0: Garbage count exceeded\n",
       .receive_window = 0,
       .baudrate = 3},
      {.name = "five CAN",
       .input = {0x18, 0x18, 0x18, 0x18, 0x18},
       .result = ZCAN,
       .log = "Retry 0: Got ZCAN\nzgethdr: ZCAN 0\n"},
      {.name = "four CAN, then silence",
       .input = {0x18, 0x18, 0x18, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "garbage breaks a CAN run",
       .input = {0x18, 'x', 0x18, 0x18, 0x18, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "CAN then ZCRCW",
       .input = {0x18, 'k', 'z'},
       .result = ERROR,
       .unread = {'z'},
       .log = "Retry 0: Got ERROR\nzgethdr: ERROR 0\n"},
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
       .input = wire({Bytes(zfile32.begin(), zfile32.end() - 1), {static_cast<uint8_t>(zfile32.back() ^ 1)}}),
       .result = ERROR,
       .header = {1, 2, 3, 4},
       .position = 0x04030201,
       .format = 'C',
       .crc32 = 'C',
       .log = "Retry 0: Bad CRC\nRetry 0: Got ERROR\nzgethdr: ERROR 4030201\n"},
      {.name = "silence",
       .input = {},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
      {.name = "silence after ZPAD ZDLE",
       .input = {0x2a, 0x18},
       .result = TIMEOUT,
       .log = "Retry 0: Got TIMEOUT\nzgethdr: TIMEOUT 0\n"},
  };
  for (const ReadCase& c : cases) {
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
      reset_frame_state();
      ReadTimeout = 2;
      ReceiveWindow = c.receive_window;
      Baudrate = c.baudrate;
      Verbose = 3;
      feed(c.input, split);
      testing::internal::CaptureStderr();
      int result = zgethdr(InHeader, 0);
      std::string log = testing::internal::GetCapturedStderr();
      expect_case(c, result);
      EXPECT_EQ(log, c.log);
      EXPECT_TRUE(left_unread(c.unread));
    }
  }
}

// A pause of more than a tenth between CAN characters does not break the run.
TEST_F(FrameTest, CancelRunSurvivesPauses) {
  ReadTimeout = 5;
  write_all(pair_.master, Bytes{0x18, 0x18});
  feeder_ = std::thread([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    write_all(pair_.master, Bytes{0x18, 0x18, 0x18});
  });
  EXPECT_EQ(zgethdr(InHeader, 0), ZCAN);
}

// The next reader skips the XON a hex header leaves behind.
TEST_F(FrameTest, HeaderAfterHexHeader) {
  const Bytes zdata = binary_header('A', ZDATA, {0x00, 0x04, 0, 0});
  feed(wire({kZrinit, zdata}));
  EXPECT_EQ(zgethdr(InHeader, 0), ZRINIT);
  EXPECT_EQ(zgethdr(InHeader, 0), ZDATA);
  EXPECT_EQ(InPosition, 0x400u);
  EXPECT_EQ(LastHeaderFormat, 'A');
}

struct EchoCase {
  const char* name;
  int echo;
  Bytes garbage;
  std::string shown;
};

TEST_F(FrameTest, GarbageEcho) {
  const EchoCase cases[] = {
      {.name = "printable echoed", .echo = 1, .garbage = {'x'}, .shown = "x"},
      {.name = "parity stripped", .echo = 1, .garbage = {0xf8}, .shown = "x"},
      {.name = "control not echoed", .echo = 1, .garbage = {0x01}, .shown = ""},
      {.name = "no echo", .echo = 0, .garbage = {'x', 0x01}, .shown = ""},
      {.name = "echo 2 shows controls too", .echo = 2, .garbage = {'x', 0x81}, .shown = "x\x01"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Verbose = 2;
    feed(wire({c.garbage, kZrinit}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(zgethdr(InHeader, c.echo), ZRINIT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    drain();
  }
  // Nothing is echoed at Verbose 0.
  Verbose = 0;
  feed(wire({{'x'}, kZrinit}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(zgethdr(InHeader, 1), ZRINIT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FrameTest, HexDigitReader) {
  struct {
    Bytes input;
    int result;
  } cases[] = {
      {{'0', '0'}, 0x00}, {{'f', 'f'}, 0xff}, {{'a', '9'}, 0xa9}, {{0xb1, 0xe2}, 0x1b},
      {{'A', '0'}, ERROR}, {{'0', 'g'}, ERROR}, {{'/', '0'}, ERROR}, {{0x0d, '0'}, ERROR},
  };
  ReadTimeout = 1;
  for (const auto& c : cases) {
    feed(c.input);
    EXPECT_EQ(zgethex(), c.result);
    drain();
  }
  feed({'1'});
  EXPECT_EQ(zgethex(), TIMEOUT);
}

}  // namespace
