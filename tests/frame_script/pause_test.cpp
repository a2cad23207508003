// SPDX-License-Identifier: MIT
// Pauses on the line, in the scripted port's time: zgethdr's cancel run, and
// the bound of wall time of a header wait and of a subpacket read against a
// trickle.
#include <vector>

#include "frame/frame.h"
#include "line/port.h"
#include "tests/frame_script/fixture.h"

namespace {

using wire::operator+;

// A pause of more than a tenth between CAN characters does not break the
// run; silence for the whole read time-out ends the wait.
TEST_F(ScriptedFrame, CancelRunSurvivesPauses) {
  struct Pause {
    std::size_t at;
    int ms;
  };
  struct Case {
    const char* name;
    std::vector<Pause> pauses;
    int result;
    Bytes unread;
  } cases[] = {
      {.name = "150 ms after two CAN", .pauses = {{2, 150}}, .result = ZCAN, .unread = {}},
      {.name = "450 ms before each CAN after the first",
       .pauses = {{1, 450}, {2, 450}, {3, 450}, {4, 450}},
       .result = ZCAN,
       .unread = {}},
      {.name = "600 ms after two CAN", .pauses = {{2, 600}}, .result = TIMEOUT, .unread = {0x18, 0x18, 0x18}},
  };
  const Bytes cans(5, 0x18);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_frame_state();
    ReadTimeout = 5;
    feed_chunks(cans, cans.size());
    for (const Pause& p : c.pauses) add_port_script_pause(p.at, p.ms);
    EXPECT_EQ(zgethdr(InHeader, 0), c.result);
    EXPECT_TRUE(left_on_line(c.unread));
  }
}

// A header wait ends within its bound of wall time however the characters
// come: a trickle of garbage, each just before the read's time-out, gets the
// TIMEOUT a silence gets, where the garbage allowance alone would take its
// count of time-outs (hours at the default).  Garbage at the line's rate
// still meets the allowance as before, and a header that comes in time is
// taken.  2400 bit/s (240 characters a second), window 1400: the allowance
// of 3800 characters takes 15833 ms at the line's rate.
TEST_F(ScriptedFrame, HeaderWaitEndsWithinItsBoundOfWallTime) {
  const Bytes zrinit = wire::hex_header(1, 0, 0, 0, 0x23);
  struct Case {
    const char* name;
    int timeout;  // ReadTimeout, tenths
    Bytes input;
    int every_ms;  // a pause before each `group` characters
    std::size_t group;
    int result;
    long long took;    // ms of the scripted port's clock
    std::size_t read;  // characters the line layer took from the port
  } cases[] = {
      {.name = "silence",
       .timeout = 10,
       .input = {},
       .every_ms = 0,
       .group = 1,
       .result = TIMEOUT,
       .took = 1000,
       .read = 0},
      {.name = "garbage every 0.9 s, -t 10",
       .timeout = 10,
       .input = Bytes(40, 'x'),
       .every_ms = 900,
       .group = 1,
       .result = TIMEOUT,
       .took = 1000 + 15833,
       .read = 18},
      {.name = "garbage every 9.9 s, the default time-out",
       .timeout = 100,
       .input = Bytes(40, 'x'),
       .every_ms = 9900,
       .group = 1,
       .result = TIMEOUT,
       .took = 30000,
       .read = 3},
      {.name = "a header trickled every 0.95 s",
       .timeout = 10,
       .input = zrinit,
       .every_ms = 950,
       .group = 1,
       .result = TIMEOUT,
       .took = 1000 + 15833,
       .read = 17},
      {.name = "3799 garbage at the line's rate, then a header",
       .timeout = 10,
       .input = Bytes(3799, 'x') + zrinit,
       .every_ms = 250,
       .group = 60,
       .result = 1,
       .took = 64 * 250,
       .read = 3799 + 21},
      {.name = "3800 garbage at the line's rate",
       .timeout = 10,
       .input = Bytes(3800, 'x') + zrinit,
       .every_ms = 250,
       .group = 60,
       .result = ERROR,
       .took = 64 * 250,
       .read = 3800 + 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_frame_state();
    ReadTimeout = c.timeout;
    Baudrate = 2400;
    feed_chunks(c.input, 64);
    for (std::size_t at = 0; at < c.input.size() && c.every_ms > 0; at += c.group)
      add_port_script_pause(at, c.every_ms);
    long long start = port_clock_ms();
    EXPECT_EQ(zgethdr(InHeader, 0), c.result);
    EXPECT_EQ(port_clock_ms() - start, c.took);
    EXPECT_EQ(c.input.size() - port_script_left(), c.read);
  }
}

// A subpacket read ends within its bound of wall time however the bytes
// come: what the longest subpacket (1025 bytes, every one escaped) takes at
// the line's rate after one time-out, never less than three time-outs.  A
// trickle of data, each byte just before the read's time-out, ends as a
// silence does, with TIMEOUT, where it took a time-out for each byte before
// (over a quarter of an hour); a whole subpacket at the line's rate is
// taken.  -t 10; at 2400 bit/s 2061 characters take 8587 ms.
TEST_F(ScriptedFrame, SubpacketReadEndsWithinItsBoundOfWallTime) {
  const Bytes full = wire::subpacket(Bytes(1024, 'd'), 'k');
  struct Case {
    const char* name;
    uint32_t baudrate;
    Bytes input;
    int every_ms;  // a pause before each `group` bytes
    std::size_t group;
    int result;
    long long took;  // ms of the scripted port's clock
  } cases[] = {
      {.name = "silence", .baudrate = 2400, .input = {}, .every_ms = 0, .group = 1, .result = TIMEOUT, .took = 1000},
      {.name = "data every 0.9 s",
       .baudrate = 2400,
       .input = Bytes(1100, 'd'),
       .every_ms = 900,
       .group = 1,
       .result = TIMEOUT,
       .took = 1000 + 8587},
      {.name = "data every 0.9 s at 115200 bit/s: three time-outs",
       .baudrate = 115200,
       .input = Bytes(1100, 'd'),
       .every_ms = 900,
       .group = 1,
       .result = TIMEOUT,
       .took = 3000},
      {.name = "a subpacket at the line's rate",
       .baudrate = 2400,
       .input = full,
       .every_ms = 250,
       .group = 60,
       .result = GOT_ZCRCW,
       .took = static_cast<long long>((full.size() + 59) / 60) * 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_frame_state();
    ReadTimeout = 10;
    Baudrate = c.baudrate;
    feed_chunks(c.input, 64);
    for (std::size_t at = 0; at < c.input.size() && at / c.group < kPauseLimit && c.every_ms > 0; at += c.group) {
      add_port_script_pause(at, c.every_ms);
    }
    uint8_t buffer[1025];
    long long start = port_clock_ms();
    EXPECT_EQ(zrdata(buffer, 1024), c.result);
    EXPECT_EQ(port_clock_ms() - start, c.took);
  }
}

}  // namespace
