// SPDX-License-Identifier: MIT
// The end of a ZMODEM session over the scripted port: ackbibi's three ZFIN
// headers and the wait after each, without waiting them out.
#include <vector>

#include "frame/vocabulary.h"
#include "line/port.h"
#include "receiver/handshake.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"
#include "tests/support/wire.h"

using wire::operator+;

namespace {

// Up to three ZFIN headers, each followed by a wait of ten seconds for the
// sender's "OO", which is read whole, however late it comes within the wait
// and whatever comes before it: the far end's shell never gets it.  The
// sender's ZFIN again (it may not have the receiver's) makes the ZFIN go
// again unless the "O" follows within half a second; silence makes it go
// again after the wait; a cancel ends the wait.
TEST_F(ScriptedReceiver, AckbibiReadsTheClosingOoWheneverItComes) {
  const Bytes fin = wire::hex_header(ZFIN, 0, 0, 0, 0);
  struct Pause {
    std::size_t at;
    int ms;
  };
  struct Case {
    const char* name;
    Bytes answers;
    std::vector<Pause> pauses;
    int zfins;
    long long took;  // ms of the scripted port's clock
  } cases[] = {
      {.name = "silence", .answers = {}, .pauses = {}, .zfins = 3, .took = 30000},
      {.name = "\"OO\" at once", .answers = {'O', 'O'}, .pauses = {}, .zfins = 1, .took = 0},
      {.name = "\"OO\" after 9 s", .answers = {'O', 'O'}, .pauses = {{0, 9000}}, .zfins = 1, .took = 9000},
      {.name = "\"OO\" after 11 s", .answers = {'O', 'O'}, .pauses = {{0, 11000}}, .zfins = 2, .took = 11000},
      {.name = "the second 'O' 0.8 s late", .answers = {'O', 'O'}, .pauses = {{1, 800}}, .zfins = 1, .took = 800},
      {.name = "noise before \"OO\"", .answers = {'x', 'o', 0x11, 'z', 'O', 'O'}, .pauses = {}, .zfins = 1, .took = 0},
      {.name = "the sender's ZFIN again, then \"OO\"",
       .answers = fin + Bytes{'O', 'O'},
       .pauses = {{fin.size(), 300}},
       .zfins = 1,
       .took = 300},
      {.name = "the sender's ZFIN again, \"OO\" only after ours",
       .answers = fin + Bytes{'O', 'O'},
       .pauses = {{fin.size(), 700}},
       .zfins = 2,
       .took = 700},
      {.name = "a cancel", .answers = Bytes(5, 0x18), .pauses = {}, .zfins = 1, .took = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_chunks(c.answers, 1);
    for (const Pause& p : c.pauses) add_port_script_pause(p.at, p.ms);
    long long start = port_clock_ms();
    receiver::ackbibi();
    Bytes expected;
    for (int i = 0; i < c.zfins; ++i) expected = expected + fin;
    EXPECT_TRUE(same_bytes(expected, line_output()));
    EXPECT_EQ(port_clock_ms() - start, c.took);
    EXPECT_EQ(port_script_left(), 0u) << "the far end's shell would get the rest";
  }
}

}  // namespace
