// SPDX-License-Identifier: MIT
// Pauses on the line, in the scripted port's time: zgethdr's cancel run.
#include <vector>

#include "frame/frame.h"
#include "tests/frame_script/fixture.h"

namespace {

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
      {.name = "450 ms before each CAN after the first", .pauses = {{1, 450}, {2, 450}, {3, 450}, {4, 450}},
       .result = ZCAN, .unread = {}},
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

}  // namespace
