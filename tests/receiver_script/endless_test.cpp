// SPDX-License-Identifier: MIT
// Senders that answer the same thing for ever: every wait of the receiver
// still ends, within a bounded number of answers.
#include <algorithm>
#include <vector>

#include "frame/frame.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/port.h"
#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/receiver/blocks_wire.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"
#include "tests/support/run_program.h"

using namespace zwire;

namespace {

Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + b;
  return out;
}

const Sender kSender;
constexpr int kZcompl = 15, kZfreecnt = 17;
const Bytes kCancelRun(10, 0x18);

std::size_t count_headers(const Bytes& out, int type) {
  std::size_t n = 0;
  for (const wire::Header& h : wire::hex_headers(out)) n += h.type == type ? 1 : 0;
  return n;
}

// The handshake's answers that do not end an attempt: each attempt ends after
// a bounded number of them, so the handshake ends after its attempts.
TEST_F(ScriptedReceiver, HandshakeEndsAgainstEndlessAnswers) {
  struct Case {
    const char* name;
    Bytes answer;
  } cases[] = {
      {"ZFREECNT", wire::hex_header(kZfreecnt, 0, 0, 0, 0)},
      {"ZCOMPL", wire::hex_header(kZcompl, 0, 0, 0, 0)},
      {"ZSINIT", kSender.attention("")},
      {"a damaged ZFILE", kSender.flags(kZfile, 0) + kSender.sub(wire::text("f"), kEndW, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    feed_chunks(repeat(c.answer, 2000), 4096);
    EXPECT_EQ(receiver::zmodem_handshake(), NO_ZMODEM);
    EXPECT_EQ(count_headers(line_output(), kZrinit), 5u);
    EXPECT_GT(port_script_left(), 0u) << "the handshake read the whole flood";
  }
}

// The sender offers the file again and again, or sends a ZEOF for another
// position for ever: the file fails.
TEST_F(ScriptedReceiver, FileEndsAgainstEndlessStrays) {
  struct Case {
    const char* name;
    const char* file;
    Bytes stray;
  } cases[] = {
      {"the offer again", "f1", kSender.offer("f1", "300 0 0")},
      {"a stale ZEOF", "f2", kSender.eof(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    feed_chunks(kSender.offer(c.file, "300 0 0") + repeat(c.stray, 4000), 4096);
    ASSERT_EQ(receiver::zmodem_handshake(), ZFILE);
    EXPECT_EQ(receiver::gwfile(), ERROR);
    EXPECT_GT(port_script_left(), 0u);
    fresh();  // closes the file
  }
}

// Asked for the CRC of the copy it would continue, the sender sends other
// headers for ever, all at once or one just before each read's time-out:
// each question ends after a bounded count of them and within one header
// wait's time, and after the last question the copy counts as differing
// (kept: no -y).
TEST_F(ScriptedReceiver, ResumeQuestionEndsAgainstEndlessOtherHeaders) {
  const Bytes stray = wire::hex_header(kZrqinit, 0, 0, 0, 0);
  struct Case {
    const char* name;
    int pause_ms;  // before each stray header
    int timeout;   // ReadTimeout, tenths
  } cases[] = {
      {"a flood", 0, 1},
      {"one every 0.9 s, -t 10", 900, 10},
  };
  const Bytes copy(600, 'c');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ReadTimeout = c.timeout;
    write_file("part", std::string(copy.begin(), copy.end()));
    const Bytes offer = kSender.offer("part", "1000 0 0", ZCRESUM);
    feed_chunks(offer + repeat(stray, 400), 4096);
    for (std::size_t at = offer.size(); c.pause_ms > 0 && at < offer.size() + 400 * stray.size(); at += stray.size()) {
      add_port_script_pause(at, c.pause_ms);
    }
    long long start = port_clock_ms();
    ASSERT_EQ(receiver::zmodem_handshake(), ZFILE);
    EXPECT_EQ(receiver::gwfile(), ZSKIP);
    EXPECT_LE(port_clock_ms() - start, 3 * header_wait_ms() + 1000);
    EXPECT_EQ(count_headers(line_output(), kZcrc), 3u) << "three questions";
    EXPECT_GT(port_script_left(), 0u) << "the questions read the whole stream";
    EXPECT_TRUE(same_bytes(copy, file("part")));
  }
}

// A YMODEM sender that repeats the same block for ever is not sending the
// file: after a bounded number of duplicates the transfer fails and is
// cancelled.
TEST_F(ScriptedReceiver, EndlessDuplicateBlockFails) {
  receiver::UseCrc16 = 1;
  Bytes first = blocks_player::block(1, Bytes(128, 'a'), true);
  feed_chunks(first + repeat(first, 300), 4096);
  ASSERT_EQ(receiver::open_output("f"), OK);
  EXPECT_EQ(receiver::receive_file_blocks(), ERROR);
  Bytes out = line_output();
  EXPECT_NE(std::search(out.begin(), out.end(), kCancelRun.begin(), kCancelRun.end()), out.end());
  EXPECT_GT(port_script_left(), 0u);
}

}  // namespace
