// SPDX-License-Identifier: MIT
// Receivers that answer the same thing for ever: every wait of the sender
// still ends, within a bounded number of answers.
#include <vector>

#include "frame/vocabulary.h"
#include "sender/settings.h"
#include "sender/zcommand.h"
#include "sender/zsession.h"
#include "sender/zstream.h"
#include "tests/sender_script/fixture.h"

namespace {

using wire::Bytes;
using wire::operator+;

const uint8_t kInfo[] = {'d', 'a', 't', 'a', 0};

Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The offer answered for ever with what asks for no data: the file fails.
TEST_F(ScriptedSender, OfferEndsAgainstEndlessAnswers) {
  struct Case {
    const char* name;
    Bytes answer;
  } cases[] = {
      {"ZRINIT and a NUL", wire::hex_header(ZRINIT, 0, 0, 0, 0x23) + Bytes{0}},
      {"ZNAK", wire::hex_header(ZNAK, 0, 0, 0, 0)},
      {"ZCRC", wire::hex_header(ZCRC, 0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_port_output();
    sender::rewind_input();
    feed_chunks(repeat(c.answer, 3000), 4096);
    EXPECT_EQ(sender::offer_file(kInfo, sizeof kInfo), ERROR);
    EXPECT_GT(port_script_left(), 0u) << "the offer read the whole flood";
  }
}

// A wait for the receiver met by endless headers that answer nothing (ZNAK,
// an old ZACK): it ends with the file failed.
TEST_F(ScriptedSender, WaitEndsAgainstEndlessStrays) {
  for (int type : {ZNAK, ZACK}) {
    SCOPED_TRACE(type);
    clear_port_output();
    sender::SendPos = 3;  // the ZACK's 0 is an old position
    feed_chunks(repeat(wire::hex_header(type, 0, 0, 0, 0), 3000), 4096);
    EXPECT_EQ(sender::sync_with_receiver(0), ERROR);
    EXPECT_GT(port_script_left(), 0u);
  }
}

// The session's end answered for ever by anything but ZFIN: a bounded
// number of ZFIN, then the sender goes its way.
TEST_F(ScriptedSender, SessionEndStopsSendingZfin) {
  feed_chunks(repeat(wire::hex_header(ZRINIT, 0, 0, 0, 0x23), 3000), 4096);
  sender::end_session();
  EXPECT_EQ(count(line_output(), ZFIN), static_cast<std::size_t>(sender_limits::kFinTries));
  EXPECT_GT(port_script_left(), 0u);
}

}  // namespace
