// SPDX-License-Identifier: MIT
// Two whole ZMODEM sessions of the receiver in one process over the scripted
// port, with the receiver's one reset between them: the second starts from
// the same state as the first, so it sends the same bytes, waits the same
// waits and ends the same way.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/state.h"
#include "receiver/settings.h"
#include "receiver/start.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"

using namespace zwire;

namespace {

struct Session {
  int result = -1;
  Bytes sent;
  std::vector<int> waits;
  Bytes file;
};

// The first session leaves behind what a session changes: the sender asked
// for every control character escaped and set an attention string (ZSINIT),
// spoke CRC-32, spoilt one subpacket (a retry counted, the attention string
// sent), and one file was received and counted.  Without the reset the
// second session's first ZRINIT would already carry ESCCTL.
TEST_F(ScriptedReceiver, SecondSessionAfterTheResetRunsAsTheFirst) {
  Sender sender;
  sender.crc32 = true;
  sender.escape_all = true;
  const Bytes content = data_bytes(300, 7);
  const Bytes script = wire::hex_header(kZrqinit, 0, 0, 0, 0) + sender.attention("!", TESCCTL) +
                       sender.offer("twice", "300 0 100644") +
                       sender.data(0, {{slice(content, 0, 100), kEndG}, {slice(content, 100, 200), kEndG, true}}) +
                       sender.stream(100, content) + Sender::finish();
  auto run = [&] {
    feed_chunks(script, 64);
    receiver::QuietMode = 1;
    Session s;
    s.result = receiver::receive_transfer(0, nullptr);
    s.waits = read_waits();
    s.sent = line_output();
    s.file = file("twice");
    std::remove((dir_.path() + "/twice").c_str());
    return s;
  };

  const Session first = run();
  ASSERT_EQ(first.result, OK);
  EXPECT_TRUE(same_bytes(content, first.file));
  ASSERT_NE(EscapeControls, 0) << "the first session changed the state the reset must bring back";
  ASSERT_NE(receiver::AttentionString[0], 0);

  fresh();
  const Session second = run();
  EXPECT_EQ(second.result, first.result);
  EXPECT_TRUE(same_bytes(first.sent, second.sent));
  EXPECT_EQ(second.waits, first.waits);
  EXPECT_TRUE(same_bytes(first.file, second.file));
}

}  // namespace
