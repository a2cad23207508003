// SPDX-License-Identifier: MIT
// The ZDLE escape codec: encoder output and decoder results, byte for byte.
#include <string>

#include "line/diag.h"
#include "tests/frame/escape_cases.h"
#include "tests/frame/fixture.h"

namespace {

// One encoder row: the values go to send_escaped in order, starting from PrevSentByte 0, and wire
// is the exact output of the whole row. The order of values matters because a CR is escaped or not
// according to the byte sent before it.
struct EncodeCase {
  const char* name;
  int escape_controls = 0;
  Bytes values;
  Bytes wire;
};

TEST_F(FrameTest, EncoderVectors) {
  const EncodeCase cases[] = {
      {.name = "ZDLE", .values = {0x18}, .wire = {0x18, 0x58}},
      {.name = "XON", .values = {0x11}, .wire = {0x18, 0x51}},
      {.name = "XOFF with parity", .values = {0x93}, .wire = {0x18, 0xd3}},
      {.name = "CR after 'B' plain", .values = {0x42, 0x0d}, .wire = {0x42, 0x0d}},
      {.name = "CR after '@' escaped, the next CR follows 'M'",
       .values = {0x40, 0x0d, 0x0d},
       .wire = {0x40, 0x18, 0x4d, 0x0d}},
      {.name = "0x8d after 0xc0 escaped", .values = {0xc0, 0x8d}, .wire = {0xc0, 0x18, 0xcd}},
      {.name = "CAN with parity plain", .values = {0x98}, .wire = {0x98}},
      {.name = "only the low eight bits count", .values = {0x41}, .wire = {0x41}},
      {.name = "escaping controls: NUL", .escape_controls = 1, .values = {0x00}, .wire = {0x18, 0x40}},
      {.name = "escaping controls: 0x8a", .escape_controls = 1, .values = {0x8a}, .wire = {0x18, 0xca}},
      {.name = "escaping controls: DEL plain", .escape_controls = 1, .values = {0x7f}, .wire = {0x7f}},
      {.name = "escaping controls: CAN with parity", .escape_controls = 1, .values = {0x98}, .wire = {0x18, 0xd8}},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EscapeControls = c.escape_controls;
    LineWriter.PrevSentByte = 0;
    for (uint8_t v : c.values) send_escaped(v);
    EXPECT_TRUE(same_bytes(c.wire, line_output()));
  }
  // Callers hand over whole 16-bit CRC values for the low byte.
  LineWriter.PrevSentByte = 0;
  send_escaped(0x3211);
  EXPECT_TRUE(same_bytes({0x18, 0x51}, line_output()));
}

// Over all 256 values: which are escaped, and the memory of the last byte.
TEST_F(FrameTest, EncoderEscapesExactlyTheFlowAndEscapeCharacters) {
  for (int escape_controls = 0; escape_controls <= 1; ++escape_controls) {
    EscapeControls = escape_controls;
    int escaped = 0;
    for (int v = 0; v < 256; ++v) {
      LineWriter.PrevSentByte = 0;
      send_escaped(v);
      const bool control = (v & 0x60) == 0;
      const bool always = v == 0x10 || v == 0x11 || v == 0x13 || v == 0x18 || v == 0x90 || v == 0x91 || v == 0x93;
      const bool expect_escape = always || (control && escape_controls != 0);
      Bytes expected = expect_escape ? Bytes{0x18, static_cast<uint8_t>(v ^ 0x40)} : Bytes{static_cast<uint8_t>(v)};
      flush_output();
      Bytes out = read_bytes(pair_.master, expected.size(), 200);
      ASSERT_TRUE(same_bytes(expected, out)) << "value " << v;
      EXPECT_EQ(LineWriter.PrevSentByte, expected.back());
      escaped += expect_escape;
    }
    EXPECT_EQ(escaped, escape_controls ? 64 : 7);
    EXPECT_TRUE(line_output().empty());
  }
}

// A run is escaped as its bytes one by one would be, memory included: every
// value after every value (the CR after '@' among them), from either memory,
// against the test's own escaper; and the decoder's plain runs stop at the
// first byte that is no plain data.
TEST(EscapeRuns, RunEncodesAsByteByByteAndPlainRunsStopWhereTheyMust) {
  reset_frame_state();
  Bytes pairs;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      pairs.push_back(static_cast<uint8_t>(a));
      pairs.push_back(static_cast<uint8_t>(b));
    }
  }
  for (int escape_controls = 0; escape_controls <= 1; ++escape_controls) {
    for (int memory : {0, 0x40}) {
      SCOPED_TRACE("EscapeControls " + std::to_string(escape_controls) + ", memory " + std::to_string(memory));
      EscapeControls = escape_controls;
      LineWriter.PrevSentByte = memory;
      wire::Escaper reference{.all_controls = escape_controls != 0, .last = static_cast<uint8_t>(memory)};
      Bytes expected;
      for (uint8_t v : pairs) reference.put(expected, v);
      Bytes out(2 * pairs.size());
      uint8_t* end = escape_run(&LineWriter, out.data(), pairs.data(), pairs.size());
      out.resize(static_cast<std::size_t>(end - out.data()));
      EXPECT_TRUE(same_bytes(expected, out));
      EXPECT_EQ(LineWriter.PrevSentByte, expected.back());
      for (int v = 0; v < 256; ++v) {
        const uint8_t run[9] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', static_cast<uint8_t>(v)};
        const bool control = (v & 0x60) == 0;
        const bool special = control &&
                             (escape_controls != 0 || v == 0x18 || v == 0x11 || v == 0x13 || v == 0x91 || v == 0x93);
        EXPECT_EQ(plain_run(run, sizeof run), special ? 8u : 9u) << "value " << v;
      }
    }
  }
  reset_frame_state();
}

TEST_F(FrameTest, DecoderRowsOverThePseudoTerminal) { run_pty_rows(decoder_cases(), expect_decoder_row); }

TEST_F(FrameTest, BadEscapeLineFromVerbose2) {
  // The same bad escape, 0x20 after ZDLE, returns ERROR at both levels; only level 2 prints the
  // line, with the offending byte in hex.
  for (int verbose : {1, 2}) {
    Verbose = verbose;
    feed({0x18, 0x20});
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_escaped(), ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), verbose >= 2 ? "Retry 0: Bad escape sequence 20\n" : "");
  }
}

}  // namespace
