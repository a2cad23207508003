// SPDX-License-Identifier: MIT
// After a session that ended early, before the receiver gives the line back:
// what the sender still has on its way is read and dropped until the line
// has been quiet for half a second, for four seconds at most, in the
// program's own end and in its signal handler alike.  Over the scripted
// port, its pauses counted, not waited.
#include <vector>

#include "line/limits.h"
#include "line/line.h"
#include "line/port.h"
#include "tests/receiver_script/fixture.h"

namespace {

TEST_F(ScriptedReceiver, DrainReadsAwayWhatComesUntilTheLineIsQuiet) {
  struct Case {
    const char* name;
    std::size_t bytes;  // on their way, cut in pieces of 100
    int every_ms;       // a pause before each piece
    long long took;     // ms of the scripted port's clock
    std::size_t left;   // bytes the drain leaves unread
  } cases[] = {
      {.name = "silence", .bytes = 0, .every_ms = 0, .took = 500, .left = 0},
      {.name = "what was on its way, at once", .bytes = 60000, .every_ms = 0, .took = 500, .left = 0},
      {.name = "pieces 0.4 s apart, then quiet", .bytes = 800, .every_ms = 400, .took = 8 * 400 + 500, .left = 0},
      {.name = "a far end that never stops", .bytes = 3000, .every_ms = 200, .took = 4000, .left = 3000 - 2000},
  };
  for (bool from_signal : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (from_signal ? ", from the signal handler" : ""));
      feed_chunks(Bytes(c.bytes, 'd'), 100);
      for (std::size_t at = 0; at < c.bytes && c.every_ms > 0; at += 100) add_port_script_pause(at, c.every_ms);
      send_byte('x');  // queued: goes out first
      long long start = port_clock_ms();
      if (from_signal) {
        flush_output();
        drain_input_from_signal();
      } else {
        drain_input();
      }
      EXPECT_EQ(port_clock_ms() - start, c.took);
      EXPECT_EQ(port_script_left(), c.left);
      EXPECT_EQ(line_output(), Bytes{'x'});
    }
  }
}

}  // namespace
