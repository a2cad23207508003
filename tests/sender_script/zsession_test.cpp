// SPDX-License-Identifier: MIT
// The waits of the sender's session start and file offer that take seconds:
// the quiet after a repeated ZRINIT, the offer made again after a time-out,
// the ZRINIT wait at kw's 60 seconds, the ZSINIT tries.
#include <vector>

#include "frame/vocabulary.h"
#include "sender/zsession.h"
#include "tests/sender_script/fixture.h"
#include "tests/support/hexdump.h"

namespace {

using wire::operator+;

const uint8_t kInfo[] = {'d', 'a', 't', 'a', 0};

// Binary headers in the sender's output, by type.
std::vector<int> binary_headers(zwire::Reader r) {
  std::vector<int> types;
  r.wait_ms = 0;
  for (zwire::Header h; (h = r.header()).format != 0;) {
    EXPECT_TRUE(h.good());
    types.push_back(h.type);
    if (h.type == ZFILE) {
      EXPECT_TRUE(r.subpacket(h.format == 'C').good());
    }
  }
  return types;
}

// A ZRINIT in answer to ZFILE, then 5 seconds without a byte: the ZFILE goes
// again.  A byte within the 5 seconds starts the wait anew; a header ends it.
TEST_F(ScriptedSender, RepeatedZrinitThenQuietOffersAgain) {
  const Bytes zrinit = wire::hex_header(ZRINIT, 0, 0, 0, 0x23);
  const Bytes zskip = wire::hex_header(ZSKIP, 0, 0, 0, 0);
  struct Case {
    const char* name;
    Bytes script;
    std::vector<std::pair<std::size_t, int>> pauses;  // before the byte at, ms
    std::vector<int> offers;                          // binary headers sent
    std::vector<int> quiet_waits;                     // the reads of 5 s
  } cases[] = {
      {"quiet for 5 s", zrinit + zskip, {{zrinit.size(), 5001}}, {ZFILE, ZFILE}, {5000}},
      {"a byte at 4.9 s, quiet for 5 s",
       zrinit + Bytes{'x'} + zskip,
       {{zrinit.size(), 4900}, {zrinit.size() + 1, 5001}},
       {ZFILE, ZFILE},
       {5000, 5000}},
      {"a byte at 4.9 s, then a header", zrinit + Bytes{'x'} + zskip, {{zrinit.size(), 4900}}, {ZFILE}, {5000}},
      {"a NUL at once", zrinit + Bytes{0} + zskip, {}, {ZFILE, ZFILE}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed_chunks(c.script, c.script.size());
    for (const auto& [at, ms] : c.pauses) add_port_script_pause(at, ms);
    EXPECT_EQ(sender::offer_file(kInfo, sizeof kInfo), ZSKIP);
    EXPECT_EQ(binary_headers(sent()), c.offers);
    std::vector<int> quiet;
    for (int w : read_waits()) {
      if (w == 5000) quiet.push_back(w);
    }
    EXPECT_EQ(quiet, c.quiet_waits);
    EXPECT_EQ(port_script_left(), 0u);
    ASSERT_TRUE(sender::open_input(path_.c_str()));
  }
}

// The receiver's answer to the offer lost on the way: at the time-out the
// ZFILE goes again, up to three offers in all, each followed by one wait;
// the third time-out ends the offer.
TEST_F(ScriptedSender, SilenceAfterTheOfferOffersAgain) {
  const Bytes zskip = wire::hex_header(ZSKIP, 0, 0, 0, 0);
  struct Case {
    const char* name;
    int pause;  // ms before the receiver's ZSKIP
    int result;
    std::vector<int> offers;
  } cases[] = {
      {"one time-out", 150, ZSKIP, {ZFILE, ZFILE}},
      {"two", 250, ZSKIP, {ZFILE, ZFILE, ZFILE}},
      {"three", 350, ERROR, {ZFILE, ZFILE, ZFILE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    feed_chunks(zskip, zskip.size());
    add_port_script_pause(0, c.pause);
    EXPECT_EQ(sender::offer_file(kInfo, sizeof kInfo), c.result);
    EXPECT_EQ(binary_headers(sent()), c.offers);
    clear_port_output();
    sender::close_input();
    ASSERT_TRUE(sender::open_input(path_.c_str()));
  }
}

// At kw's ReadTimeout of 60 seconds a silent receiver ends the session start
// after one wait, nothing sent.
TEST_F(ScriptedSender, SilentReceiverEndsTheWaitForZrinit) {
  ReadTimeout = 600;
  feed_chunks({}, 1);
  EXPECT_EQ(sender::get_receiver_init(), ERROR);
  EXPECT_EQ(read_waits(), std::vector<int>{60000});
  EXPECT_TRUE(line_output().empty());
}

// -e with a receiver that does not escape: ZSINIT up to 20 times, each
// followed by one wait for ZACK.
TEST_F(ScriptedSender, ZsinitIsTriedTwentyTimes) {
  struct Case {
    const char* name;
    Bytes answers;  // after the ZRINIT
    int result;
    std::size_t zsinits;
  } cases[] = {
      {"silence", {}, ERROR, 20},
      {"ZACK at the 20th",
       [] {
         Bytes b;
         for (int i = 0; i < 19; ++i) b = b + wire::hex_header(ZNAK, 0, 0, 0, 0);
         return b + wire::hex_header(ZACK, 0, 0, 0, 0);
       }(),
       OK, 20},
      {"cancel", Bytes(5, 0x18), ERROR, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_frame_state();
    ReadTimeout = 1;
    EscapeControls = 1;
    Bytes script = wire::hex_header(ZRINIT, 0, 0, 0, 0x23) + c.answers;
    feed_chunks(script, script.size());
    EXPECT_EQ(sender::get_receiver_init(), c.result);
    Bytes out = line_output();
    EXPECT_EQ(count(out, ZSINIT), c.zsinits);
    EXPECT_EQ(wire::hex_headers(out).size(), c.zsinits) << "nothing else";
  }
}

}  // namespace
