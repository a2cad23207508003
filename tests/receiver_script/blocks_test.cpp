// SPDX-License-Identifier: MIT
// Block reception over the scripted port: the result must not depend on how
// the bytes of the blocks arrive in pieces.
#include <string>

#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/settings.h"
#include "tests/receiver/blocks_wire.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"

using namespace blocks_player;

namespace {

// A file of a 128-byte and a 1024-byte block and its EOT, cut every way:
// each block is acknowledged once and the file holds both, with no retry.
TEST_F(ScriptedReceiver, BlocksAtEveryCut) {
  const Bytes one = pattern(128, 1), two = pattern(1024, 2);
  const Bytes sender = block(1, one, true) + block(2, two, true) + Bytes{kEot};
  Verbose = 1;  // retry messages on
  ::testing::internal::CaptureStderr();
  at_every_cut(sender, [&] {
    fresh();
    receiver::UseCrc16 = 1;
    ASSERT_EQ(receiver::open_output("p.bin"), OK);
    EXPECT_EQ(receiver::receive_file_blocks(), OK);
    EXPECT_TRUE(same_bytes({kCrcRequest, kAck, kAck, kAck}, line_output()));
    EXPECT_EQ(port_script_left(), 0u);
    EXPECT_TRUE(same_bytes(one + two, file("p.bin")));
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no cut made a retry";
}

}  // namespace
