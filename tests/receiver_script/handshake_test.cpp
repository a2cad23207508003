// SPDX-License-Identifier: MIT
// The end of a ZMODEM session over the scripted port: ackbibi's three ZFIN
// headers and the wait after each, without waiting them out.
#include <vector>

#include "frame/vocabulary.h"
#include "receiver/handshake.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"
#include "tests/support/wire.h"

namespace {

// Up to three ZFIN headers, each followed by a 10-second wait for "OO": a
// byte that is not 'O', or silence, ends the wait and the next ZFIN goes out.
// Each of the sender's bytes is a read of its own.
TEST_F(ScriptedReceiver, AckbibiSendsThreeZfinsUnlessOComes) {
  struct Case {
    const char* name;
    Bytes answers;
    int zfins;
    std::vector<int> waits;  // of the reads, in milliseconds
  } cases[] = {
      {.name = "silence", .answers = {}, .zfins = 3, .waits = {10000, 10000, 10000}},
      {.name = "a byte that is not 'O' after each",
       .answers = {'x', 'o', 'z'},
       .zfins = 3,
       .waits = {10000, 10000, 10000}},
      {.name = "\"OO\" after the second", .answers = {'x', 'O', 'O'}, .zfins = 2, .waits = {10000, 10000, 100}},
      {.name = "\"OO\" at once", .answers = {'O', 'O'}, .zfins = 1, .waits = {10000, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feed_chunks(c.answers, 1);
    receiver::ackbibi();
    const Bytes zfin = wire::hex_header(ZFIN, 0, 0, 0, 0);
    Bytes expected;
    for (int i = 0; i < c.zfins; ++i) expected.insert(expected.end(), zfin.begin(), zfin.end());
    EXPECT_TRUE(same_bytes(expected, line_output()));
    EXPECT_EQ(read_waits(), c.waits);
    EXPECT_EQ(port_script_left(), 0u);
  }
}

}  // namespace
