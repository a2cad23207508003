// SPDX-License-Identifier: MIT
// The waits of the command mode that take seconds: the command's 10-second
// waits for ZCOMPL, counted by -C, and the wait for the receiver's ZFIN.
#include <cstring>
#include <vector>

#include "frame/vocabulary.h"
#include "sender/zcommand.h"
#include "tests/sender_script/fixture.h"

namespace {

using wire::operator+;

const char kCommand[] = "ls -l";

// ZCOMMAND headers in the sender's output, each with a good subpacket
// holding the command.
std::size_t commands(zwire::Reader r) {
  std::size_t n = 0;
  r.wait_ms = 0;
  for (zwire::Header h; (h = r.header()).format != 0;) {
    if (h.type != ZCOMMAND) continue;
    zwire::Subpacket s = r.subpacket(h.format == 'C');
    EXPECT_TRUE(s.good());
    EXPECT_EQ(s.data, wire::text(kCommand));
    ++n;
  }
  return n;
}

// Each time-out while the command runs sends it again, CommandTries times;
// the waits are 10 seconds whatever ReadTimeout was.
TEST_F(ScriptedSender, TimeoutsWhileTheCommandRuns) {
  struct Case {
    const char* name;
    int tries;
    std::size_t sent;
  } cases[] = {{"-C 0", 0, 1}, {"default 11", 11, 12}, {"-C 2", 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadTimeout = 5;
    sender::CommandTries = c.tries;
    feed_chunks({}, 1);
    EXPECT_EQ(sender::send_command(kCommand, sizeof kCommand, sender::CommandOrigin::User), ERROR);
    EXPECT_EQ(commands(sent()), c.sent);
    EXPECT_EQ(read_waits(), std::vector<int>(c.sent, 10000));
    EXPECT_EQ(ReadTimeout, 100);
  }
}

// After the ZCOMPL the session end waits 10 seconds for the receiver's ZFIN;
// a silent receiver gets one ZFIN and no "OO".
TEST_F(ScriptedSender, SilentReceiverAfterZcompl) {
  Bytes script = wire::hex_header(ZCOMPL, 7, 0, 0, 0);
  feed_chunks(script, script.size());
  EXPECT_EQ(sender::send_command(kCommand, sizeof kCommand, sender::CommandOrigin::User), OK);
  EXPECT_EQ(sender::ExitCode, 7);
  Bytes out = line_output();
  EXPECT_EQ(count(out, ZFIN), 1u);
  EXPECT_NE(out.back(), 'O');
  std::vector<int> waits = read_waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_EQ(waits.back(), 10000);
}

}  // namespace
