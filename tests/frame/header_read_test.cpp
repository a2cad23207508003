// SPDX-License-Identifier: MIT
// Header reception over a real pseudo-terminal: a few zgethdr rows fed whole
// (the scripted suite runs every row at every cut), headers back to back,
// the garbage echo and the hex digit reader.
#include <string>

#include "tests/frame/fixture.h"
#include "tests/frame/header_cases.h"

namespace {

TEST_F(FrameTest, ZgethdrRowsOverThePseudoTerminal) { run_pty_rows(zgethdr_cases(), expect_zgethdr_row); }

// The next reader skips the XON a hex header leaves behind.
TEST_F(FrameTest, HeaderAfterHexHeader) {
  const Bytes zdata = binary_header('A', ZDATA, {0x00, 0x04, 0, 0});
  feed(joined({kZrinit, zdata}));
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
      // What the far end sends never drives the terminal: DEL and, with
      // echo 2, the controls show as '?'.
      {.name = "DEL as '?'", .echo = 1, .garbage = {0x7f, 0xff}, .shown = "??"},
      {.name = "echo 2 shows controls too", .echo = 2, .garbage = {'x', 0x81, 0x1b}, .shown = "x??"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.name);
    Verbose = 2;
    feed(joined({c.garbage, kZrinit}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(zgethdr(InHeader, c.echo), ZRINIT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.shown);
    drain();
  }
  // Nothing is echoed at Verbose 0.
  Verbose = 0;
  feed(joined({{'x'}, kZrinit}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(zgethdr(InHeader, 1), ZRINIT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(FrameTest, HexDigitReader) {
  struct {
    Bytes input;
    int result;
  } cases[] = {
      {{'0', '0'}, 0x00},  {{'f', 'f'}, 0xff},  {{'a', '9'}, 0xa9},  {{0xb1, 0xe2}, 0x1b},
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
