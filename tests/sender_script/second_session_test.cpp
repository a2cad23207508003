// SPDX-License-Identifier: MIT
// Two whole ZMODEM command sessions of the sender in one process over the
// scripted port, with the sender's one reset between them: the second
// starts from the same state as the first, so it sends the same bytes,
// waits the same waits and ends the same way.
#include <cstdio>
#include <string>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/state.h"
#include "sender/input_file.h"
#include "sender/settings.h"
#include "sender/zcommand.h"
#include "sender/zsession.h"
#include "tests/sender_script/fixture.h"
#include "tests/support/hexdump.h"

namespace {

using wire::Bytes;
using wire::operator+;

struct Session {
  int init = -1, command = -1, exit_code = -1;
  Bytes sent;
  std::vector<int> waits;
  std::string messages;
};

// A ZRINIT whose CRC is spoilt: a retry, counted and reported.
Bytes spoilt_zrinit() {
  Bytes b = wire::hex_header(ZRINIT, 0, 0, 0, CANFDX);
  b[b.size() - 4] ^= 1;  // the last CRC digit: '0'..'f' stays a hex digit
  return b;
}

// The first session leaves behind what a session changes: the receiver's
// capabilities (CRC-32, every control character escaped), the 10-second
// wait of the command, the far command's exit code, a spoilt header's
// retry.  The second, after the reset, must not differ in a byte, a wait or
// a message: whatever the reset missed and the session does not set anew
// would show here.
TEST_F(ScriptedSender, SecondSessionAfterTheResetRunsAsTheFirst) {
  const char command[] = "ls -l";
  const Bytes script = spoilt_zrinit() + wire::hex_header(ZRINIT, 0, 0, 0, CANFDX | CANOVIO | CANFC32 | ESCCTL) +
                       wire::hex_header(ZCOMPL, 7, 0, 0, 0) + wire::hex_header(ZFIN, 0, 0, 0, 0);
  auto run = [&] {
    Verbose = 1;  // retry lines
    feed_chunks(script, 16);
    Session s;
    ::testing::internal::CaptureStderr();
    s.init = sender::get_receiver_init();
    s.command = sender::send_command(command, sizeof command, sender::CommandOrigin::User);
    s.exit_code = sender::ExitCode;
    s.messages = ::testing::internal::GetCapturedStderr();
    s.waits = read_waits();
    s.sent = line_output();
    return s;
  };

  const Session first = run();
  ASSERT_EQ(first.init, OK);
  ASSERT_EQ(first.command, OK);
  EXPECT_EQ(first.exit_code, 7);
  EXPECT_NE(first.messages.find("Retry 0: "), std::string::npos) << first.messages;
  ASSERT_NE(EscapeControls, 0) << "the first session changed the state the reset must bring back";
  ASSERT_NE(ReadTimeout, 1);

  // The fixture's input file goes and comes back: the reset closes it.
  sender::reset_sender_state();
  ASSERT_TRUE(sender::open_input(path_.c_str()));
  ReadTimeout = 1;
  const Session second = run();
  EXPECT_EQ(second.init, first.init);
  EXPECT_EQ(second.command, first.command);
  EXPECT_EQ(second.exit_code, first.exit_code);
  EXPECT_TRUE(same_bytes(first.sent, second.sent));
  EXPECT_EQ(second.waits, first.waits);
  EXPECT_EQ(second.messages, first.messages);
}

}  // namespace
