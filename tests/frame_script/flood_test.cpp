// SPDX-License-Identifier: MIT
// Floods of characters the readers pass over: flow control, header padding
// beyond a short run, and stray control characters while escaping.  Every
// one counts against the garbage allowance, so a far end that never stops
// sending them ends the read.
#include <vector>

#include "frame/frame.h"
#include "tests/frame_script/fixture.h"

namespace {

struct FloodCase {
  const char* name;
  Bytes lead;       // what comes before the flood
  uint8_t flooded;  // the byte sent again and again
  int escaping;     // EscapeControls
};

const FloodCase kFloods[] = {
    {.name = "ZPAD after the first ZPAD", .lead = {0x2a}, .flooded = 0x2a, .escaping = 0},
    {.name = "ZPAD with the parity bit after the first ZPAD", .lead = {0x2a}, .flooded = 0xaa, .escaping = 0},
    {.name = "XON after the first ZPAD", .lead = {0x2a}, .flooded = 0x11, .escaping = 0},
    {.name = "XOFF with the parity bit after ZPAD ZDLE", .lead = {0x2a, 0x18}, .flooded = 0x93, .escaping = 0},
    {.name = "XON inside a binary header", .lead = {0x2a, 0x18, 'A', 0x04}, .flooded = 0x11, .escaping = 0},
    {.name = "XON after a ZDLE inside a binary header",
     .lead = {0x2a, 0x18, 'C', 0x18},
     .flooded = 0x11,
     .escaping = 0},
    {.name = "control characters inside a hex header while escaping",
     .lead = {0x2a, 0x2a, 0x18, 'B', '0'},
     .flooded = 0x01,
     .escaping = 1},
    {.name = "control characters inside a binary header while escaping",
     .lead = {0x2a, 0x18, 'A'},
     .flooded = 0x02,
     .escaping = 1},
};

// With an allowance of 100 the read gives up after about that many: far
// fewer than the flood holds.
TEST_F(ScriptedFrame, HeaderReadEndsInAFlood) {
  for (const FloodCase& c : kFloods) {
    SCOPED_TRACE(c.name);
    reset_frame_state();
    ReceiveWindow = 0;
    Baudrate = 100;
    EscapeControls = c.escaping;
    Bytes input = c.lead;
    input.insert(input.end(), 20000, c.flooded);
    feed_chunks(input, 512);
    EXPECT_EQ(zgethdr(InHeader, 0), ERROR);
    EXPECT_GT(port_script_left(), 19000u) << "the read went on long after the allowance";
  }
}

TEST_F(ScriptedFrame, SubpacketReadEndsInAFlood) {
  for (int escaping : {0, 1}) {
    SCOPED_TRACE(escaping);
    reset_frame_state();
    ReceiveWindow = 0;
    Baudrate = 100;
    EscapeControls = escaping;
    LastHeaderFormat = 'C';
    Bytes input = {'a', 'b', 0x18};  // the flood comes inside an escape too
    input.insert(input.end(), 20000, escaping != 0 ? 0x05 : 0x11);
    feed_chunks(input, 512);
    uint8_t buffer[1025];
    EXPECT_EQ(zrdata(buffer, 1024), ERROR);
    EXPECT_GT(port_script_left(), 19000u);
  }
}

// XON and XOFF between the bytes of a header are still passed over while
// the allowance lasts.
TEST_F(ScriptedFrame, FlowControlWithinTheAllowanceIsPassedOver) {
  Bytes header = binary_header('A', 4, {1, 2, 3, 4});
  Bytes input;
  for (uint8_t b : header) {
    input.push_back(b);
    if (b != 0x18) input.push_back(0x11);  // never between a ZDLE and what it escapes
  }
  reset_frame_state();
  feed_chunks(input, input.size());
  EXPECT_EQ(zgethdr(InHeader, 0), 4);
}

}  // namespace
