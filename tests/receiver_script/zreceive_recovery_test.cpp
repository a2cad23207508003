// SPDX-License-Identifier: MIT
// ZMODEM file reception over the scripted port: the retry limit and the
// headers met while waiting for data, with their time-outs as scripted
// pauses (nothing is waited out), the attention string's pause, and the
// recovery from a damaged stream cut every way.
#include <string>
#include <utility>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "receiver/handshake.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/hexdump.h"

using namespace zwire;

namespace {

// The handshake that brings the offer, then that one file.
int one_file() {
  int r = receiver::zmodem_handshake();
  return r == ZFILE ? receiver::gwfile() : r;
}

Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + b;
  return out;
}

const Sender kSender;
const Bytes kContent = data_bytes(300, 4);
const Bytes kOffer = kSender.offer("f", "300 0 0");
// A ZDATA frame at `at` whose only subpacket is spoilt.
Bytes spoilt_frame(uint32_t at) { return kSender.data(at, {{bytes("spoilt"), kEndW, true}}); }

// Twenty errors in a row are survived, the twenty-first fails the file; the
// count starts afresh after every good subpacket.  Each error draws one
// ZRPOS (the attention string is empty).
TEST_F(ScriptedReceiver, TwentyErrorsInARowAreTolerated) {
  const Bytes head = slice(kContent, 0, 100);
  struct Case {
    const char* name;
    Bytes frames;
    int result;
    Bytes answers;  // after the first ZRPOS
  } cases[] = {
      {.name = "20 spoilt subpackets",
       .frames = repeat(spoilt_frame(0), 20) + kSender.stream(0, kContent),
       .result = ZEOF,
       .answers = repeat(rpos(0), 20)},
      {.name = "21 spoilt subpackets",
       .frames = repeat(spoilt_frame(0), 21) + kSender.stream(0, kContent),
       .result = ERROR,
       .answers = repeat(rpos(0), 20)},
      {.name = "silence", .frames = {}, .result = ERROR, .answers = repeat(rpos(0), 20)},
      {.name = "20, a good subpacket, 20 more",
       .frames = repeat(spoilt_frame(0), 20) + kSender.data(0, {{head, kEndW}}) + repeat(spoilt_frame(100), 20) +
                 kSender.stream(100, kContent),
       .result = ZEOF,
       .answers = repeat(rpos(0), 20) + ack_w(100) + repeat(rpos(100), 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(kOffer + c.frames, 64);
    EXPECT_EQ(one_file(), c.result);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + c.answers, line_output()));
    if (c.result == ZEOF) {
      EXPECT_TRUE(same_bytes(kContent, file("f")));
    }
  }
}

// What may come while the receiver waits for data from a sender that has
// not streamed (no ZCRCG yet), right after the first ZRPOS: each answered as
// it comes.  The offer again, ZNAK, one time-out of silence and a spoilt
// header draw the ZRPOS again at once; so does a frame from another
// position (with the attention string, here empty), whose data is not
// read.  A ZEOF from elsewhere is passed over once, and asked about when it
// comes again.  Headers that have no place here, and a cancel, fail the
// file.
TEST_F(ScriptedReceiver, HeadersWhileWaitingForData) {
  Bytes spoilt_header = kSender.header(kZdata, 0);
  spoilt_header[4] = 0x01;  // a position byte changed: the header CRC fails
  struct Case {
    const char* name;
    Bytes between;  // after the first ZRPOS
    int pause_ms;   // of silence after it
    Bytes answers;
    int result;
  } cases[] = {
      {.name = "the offer again", .between = kOffer, .pause_ms = 0, .answers = rpos(0), .result = ZEOF},
      {.name = "ZNAK", .between = kSender.header(kZnak, 0), .pause_ms = 0, .answers = rpos(0), .result = ZEOF},
      {.name = "silence", .between = {}, .pause_ms = 150, .answers = rpos(0), .result = ZEOF},
      {.name = "a spoilt header", .between = spoilt_header, .pause_ms = 0, .answers = rpos(0), .result = ZEOF},
      {.name = "a frame from elsewhere",
       .between = kSender.data(200, {{slice(kContent, 200, 260), kEndG}, {slice(kContent, 260, 300), kEndE}}),
       .pause_ms = 0,
       .answers = rpos(0),
       .result = ZEOF},
      {.name = "a ZEOF from elsewhere", .between = kSender.eof(300), .pause_ms = 0, .answers = {}, .result = ZEOF},
      {.name = "the same ZEOF again",
       .between = kSender.eof(300) + kSender.eof(300),
       .pause_ms = 0,
       .answers = rpos(0),
       .result = ZEOF},
      {.name = "ZFIN", .between = wire::hex_header(kZfin, 0, 0, 0, 0), .pause_ms = 0, .answers = {}, .result = ERROR},
      {.name = "ZRQINIT",
       .between = wire::hex_header(kZrqinit, 0, 0, 0, 0),
       .pause_ms = 0,
       .answers = {},
       .result = ERROR},
      // A late answer to a question about an earlier copy: passed over.
      {.name = "ZCRC", .between = kSender.header(kZcrc, 0), .pause_ms = 0, .answers = {}, .result = ZEOF},
      {.name = "cancel", .between = Bytes(5, 0x18), .pause_ms = 0, .answers = {}, .result = ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(kOffer + c.between + kSender.stream(0, kContent), 64);
    if (c.pause_ms > 0) add_port_script_pause(kOffer.size() + c.between.size(), c.pause_ms);
    EXPECT_EQ(one_file(), c.result);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + c.answers, line_output()));
    if (c.result == ZEOF) {
      EXPECT_TRUE(same_bytes(kContent, file("f")));
    }
  }
}

// A sender that streams (more than 1024 bytes came without a ZCRCW), after
// the ZRPOS for a damaged subpacket: what it still sends of the frame it
// abandons is passed over without a retry (spoilt headers, headers cut off
// by a subpacket end, the frame's ZCRCG and ZCRCE subpackets, a frame from
// elsewhere), but where that frame asks for an answer (ZCRCQ, ZCRCW, a ZEOF
// from elsewhere) the ZRPOS goes again, so that one lost on the way is not
// waited for; not within the first subpacket's worth after a ZRPOS (sent
// before the sender could hear it), and sixteen times at most in one pass.
// Silence and a ZNAK draw it at once.
TEST_F(ScriptedReceiver, AbandonedStreamIsPassedOverAndAskedAgainWhereItAsks) {
  Bytes spoilt_header = kSender.header(kZdata, 0);
  spoilt_header[4] = 0x01;
  const Bytes cut_header = {'*', 0x18, 'C', 0x0a, 0x18, 'i'};
  const Bytes x = bytes("abandoned");
  const Bytes content = data_bytes(1500, 6);
  const Bytes offer = kSender.offer("f", "1500 0 0");
  const Bytes opening =
      kSender.data(0, {{slice(content, 0, 600), kEndG}, {slice(content, 600, 1100), kEndG}, {x, kEndG, true}});
  // More of the abandoned window: over a subpacket's worth.
  const Bytes more = repeat(kSender.sub(data_bytes(1000, 7), kEndG), 3);
  struct Case {
    const char* name;
    Bytes between;  // after the ZRPOS for the damaged subpacket
    int pause_ms;   // of silence after it
    Bytes answers;
  } cases[] = {
      {.name = "spoilt headers", .between = repeat(spoilt_header, 60), .pause_ms = 0, .answers = {}},
      // Noise or data that reads as a header start, cut off by a subpacket
      // end: a damaged header like the others, never the end of the file.
      {.name = "headers cut by an end code", .between = repeat(cut_header, 60), .pause_ms = 0, .answers = {}},
      {.name = "the frame's ZCRCG and ZCRCE subpackets",
       .between = more + kSender.sub(x, kEndE),
       .pause_ms = 0,
       .answers = {}},
      {.name = "a ZCRCQ",
       .between = more + kSender.sub(x, kEndQ) + kSender.sub(x, kEndG),
       .pause_ms = 0,
       .answers = rpos(1100)},
      {.name = "a ZCRCW", .between = more + kSender.sub(x, kEndW), .pause_ms = 0, .answers = rpos(1100)},
      {.name = "a ZCRCW right after the damage", .between = kSender.sub(x, kEndW), .pause_ms = 0, .answers = {}},
      {.name = "a ZCRCQ after a data '*'",
       .between = more + kSender.sub(bytes("x*"), kEndQ),
       .pause_ms = 0,
       .answers = rpos(1100)},
      {.name = "a frame and a ZEOF from elsewhere",
       .between = kSender.data(200,
                               {{data_bytes(1000, 8), kEndG}, {data_bytes(1000, 9), kEndG}, {x, kEndG}, {x, kEndE}}) +
                  kSender.eof(300),
       .pause_ms = 0,
       .answers = rpos(1100)},
      {.name = "more requests than a pass answers",
       .between = repeat(more + kSender.sub(x, kEndQ), 20),
       .pause_ms = 0,
       .answers = repeat(rpos(1100), 16)},
      {.name = "silence", .between = {}, .pause_ms = 150, .answers = rpos(1100)},
      {.name = "ZNAK", .between = kSender.header(kZnak, 0), .pause_ms = 0, .answers = rpos(1100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(offer + opening + c.between + kSender.stream(1100, content), 64);
    if (c.pause_ms > 0) add_port_script_pause(offer.size() + opening.size() + c.between.size(), c.pause_ms);
    EXPECT_EQ(one_file(), ZEOF);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + rpos(1100) + c.answers, line_output()));
    EXPECT_TRUE(same_bytes(content, file("f")));
  }
}

// A trickle after a good subpacket, a garbage byte every 0.8 s at -t 10: the
// header wait ends at its bound and asks again, and so does every pass after
// it within three time-outs, each taking a retry, where the first answer
// came after 838 s (a subpacket read and dropped a time-out a byte).  The
// sender's data after the trickle completes the file.
TEST_F(ScriptedReceiver, TrickleIsAnsweredWithinAFewTimeOuts) {
  const Bytes head = slice(kContent, 0, 100);
  const Bytes before = kOffer + kSender.data(0, {{head, kEndW}});
  const Bytes trickle(kPauseLimit, 'x');
  ReadTimeout = 10;
  Baudrate = 115200;
  receiver::OverwriteFiles = 1;
  feed_chunks(before + trickle + kSender.stream(100, kContent), 64);
  for (std::size_t i = 0; i < trickle.size(); ++i) add_port_script_pause(before.size() + i, 800);
  long long start = line_clock_ms();
  EXPECT_EQ(one_file(), ZEOF);
  EXPECT_LE(line_clock_ms() - start, static_cast<long long>(trickle.size()) * 800 + 1000);
  std::vector<wire::Header> answers = wire::hex_headers(line_output());
  ASSERT_GE(answers.size(), 3u);
  answers.erase(answers.begin(), answers.begin() + 3);  // ZRINIT, ZRPOS 0, ZACK 100
  // The first after the header wait's bound, 11.1 s; then one every 3 s.
  const std::size_t expected = 1 + (trickle.size() * 800 - 11100) / 3000;
  EXPECT_GE(answers.size(), expected);
  EXPECT_LE(answers.size(), expected + 1);
  for (const wire::Header& h : answers) EXPECT_EQ(h.type, kZrpos);
  EXPECT_TRUE(same_bytes(kContent, file("f")));
}

// A subpacket cut short: by silence (ZRPOS without the attention string:
// the sender is not sending; the rest of it, when it comes after all, is
// passed over), by damage (attention string and ZRPOS, once however much of
// the frame follows), by the sender's cancel (the file fails).
TEST_F(ScriptedReceiver, SubpacketCutShort) {
  const Bytes given = kSender.attention("!");
  const Bytes frame = kSender.data(0, {{kContent, kEndW}});
  const std::size_t inside = given.size() + kOffer.size() + kSender.header(kZdata, 0).size() + 100;
  struct Case {
    const char* name;
    Bytes first;    // the first frame as it arrives
    int pause_ms;   // of silence inside its subpacket
    Bytes answers;  // after the first ZRPOS
    int result;
  } cases[] = {
      {.name = "silence", .first = frame, .pause_ms = 150, .answers = rpos(0) + ack_w(300), .result = ZEOF},
      {.name = "damage",
       .first = kSender.data(0, {{kContent, kEndW, true}}),
       .pause_ms = 0,
       .answers = Bytes{'!'} + rpos(0) + ack_w(300),
       .result = ZEOF},
      // A lost ZDLE made the end data: refused as too long before its end,
      // whose ZCRCW draws nothing more.
      {.name = "damage found before its end",
       .first = kSender.data(0, {{data_bytes(1100, 5), kEndW}}),
       .pause_ms = 0,
       .answers = Bytes{'!'} + rpos(0) + ack_w(300),
       .result = ZEOF},
      {.name = "cancel",
       .first = slice(frame, 0, frame.size() - 200) + Bytes(5, 0x18),
       .pause_ms = 0,
       .answers = {},
       .result = ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(given + kOffer + c.first + frame + kSender.eof(300), 64);
    if (c.pause_ms > 0) add_port_script_pause(inside, c.pause_ms);
    EXPECT_EQ(one_file(), c.result);
    EXPECT_TRUE(same_bytes(zrinit() + wire::hex_header(kZack, 1, 0, 0, 0) + rpos(0) + c.answers, line_output()));
    if (c.result == ZEOF) {
      EXPECT_TRUE(same_bytes(kContent, file("f")));
    }
  }
}

// A request of the abandoned stream that comes sooner after a ZRPOS than
// the sender took to answer the last one was sent before the sender could
// have heard it: no answer.  Here the sender took 300 ms to answer the
// first ZRPOS; a ZCRCQ 0 ms after the ZRPOS for the damage is passed over,
// one 400 ms after it has the ZRPOS again, and one right after that does
// not (each a few subpackets after the last).
TEST_F(ScriptedReceiver, RequestSentBeforeTheSenderCouldHearIsNotAnswered) {
  const Bytes content = data_bytes(1500, 6), x = bytes("abandoned");
  const Bytes offer = kSender.offer("f", "1500 0 0");
  const Bytes opening =
      kSender.data(0, {{slice(content, 0, 600), kEndG}, {slice(content, 600, 1100), kEndG}, {x, kEndG, true}});
  const Bytes request = repeat(kSender.sub(data_bytes(1000, 7), kEndG), 3) + kSender.sub(x, kEndQ);
  ReadTimeout = 5;
  receiver::OverwriteFiles = 1;
  feed_chunks(offer + opening + request + request + request + kSender.stream(1100, content), 64);
  add_port_script_pause(offer.size(), 300);
  add_port_script_pause(offer.size() + opening.size() + request.size() + request.size() - kSender.sub(x, kEndQ).size(),
                        400);
  EXPECT_EQ(one_file(), ZEOF);
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + rpos(1100) + rpos(1100), line_output()));
  EXPECT_TRUE(same_bytes(content, file("f")));
}

// A streamed window (ZCRCG subpackets, a ZCRCQ every 16 KiB) with a damaged
// subpacket in its middle: the receiver asks for the data from there and
// passes over the rest of the window, whatever it holds (a ZDATA the sender
// started from elsewhere too), without a retry; its ZCRCQ requests and its
// ZEOF have the ZRPOS again.  The resend from the place asked for completes
// the file.  An abandoned frame longer than the bytes that may be passed
// over draws the ZRPOS again, until the retries are gone.
TEST_F(ScriptedReceiver, StreamedWindowPassedOverAfterTheZrpos) {
  constexpr std::size_t kSize = 160 * 1024, kDamaged = 20 * 1024;
  const Bytes content = data_bytes(kSize, 9);
  Sender sender;
  sender.crc32 = true;
  // Subpackets of 1024 bytes of [from, to) after a ZDATA at `from` (with
  // `header`), a ZCRCQ every 16 KiB from `from` (unless `no_requests`), the
  // last of the file ZCRCE.
  auto subpackets = [&](std::size_t from, std::size_t to, bool header, bool no_requests = false) {
    Bytes out = header ? sender.header(kZdata, static_cast<uint32_t>(from)) : Bytes{};
    for (std::size_t at = from; at < to; at += 1024) {
      std::size_t end = at + 1024 < to ? at + 1024 : to;
      uint8_t code = end == kSize ? kEndE : (end - from) % 16384 == 0 && !no_requests ? kEndQ : kEndG;
      out = out + sender.sub(slice(content, at, end), code, at == kDamaged);
    }
    return out;
  };
  const Bytes rest = subpackets(kDamaged + 1024, kSize, false) + sender.eof(kSize);
  const Bytes resend = sender.data(kDamaged, {{slice(content, kDamaged, kDamaged + 1024), kEndW}}) +
                       subpackets(kDamaged + 1024, kSize, true) + sender.eof(kSize);
  // The ZRPOS, then once more for each ZCRCQ and the ZEOF of the window.
  Bytes acknowledged = ack(16384) + repeat(rpos(kDamaged), 1 + 8 + 1) + ack_w(kDamaged + 1024);
  for (std::size_t q = kDamaged + 1024 + 16384; q < kSize; q += 16384) acknowledged = acknowledged + ack(q);
  struct Case {
    const char* name;
    Bytes abandoned;  // after the damaged subpacket, before the resend
    int result;
  } cases[] = {
      {.name = "the rest of the window and its ZEOF", .abandoned = rest, .result = ZEOF},
      {.name = "and a frame from elsewhere",
       .abandoned = rest + sender.data(30 * 1024, {{slice(content, 30 * 1024, 31 * 1024), kEndG}}),
       .result = ZEOF},
      {.name = "longer than may be passed over",
       .abandoned = repeat(subpackets(kDamaged + 1024, kSize, false, true), 3),
       .result = ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    Bytes offer = sender.offer("f", std::to_string(kSize) + " 0 0");
    feed_chunks(offer + subpackets(0, kDamaged + 1024, true) + c.abandoned + resend, 4096);
    EXPECT_EQ(one_file(), c.result);
    Bytes out = line_output();
    if (c.result == ZEOF) {
      EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + acknowledged, out));
      EXPECT_TRUE(same_bytes(content, file("f")));
    } else {
      EXPECT_EQ(wire::hex_headers(out).size(), 3u + 20u) << "ZRINIT, ZRPOS 0, ZACK, then a ZRPOS for each of 20 errors";
    }
  }
}

// After a file the handshake runs again: ZFIN ends the session, while a
// silent sender (15 ZRINIT headers, a ZMODEM header having been seen) or a
// cancel fails it.
TEST_F(ScriptedReceiver, BetweenFilesTheSessionEndsOrFails) {
  struct Case {
    const char* name;
    Bytes after;  // the first file
    int result;
    Bytes answers;  // after the file's ZRPOS
  } cases[] = {
      {.name = "ZFIN", .after = Sender::finish(), .result = OK, .answers = zrinit() + zfin()},
      {.name = "silence", .after = {}, .result = ERROR, .answers = repeat(zrinit(), 15)},
      {.name = "cancel", .after = Bytes(5, 0x18), .result = ERROR, .answers = zrinit()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(kOffer + kSender.stream(0, kContent) + c.after, 64);
    int result = receiver::zmodem_handshake();
    ASSERT_EQ(result, ZFILE);
    EXPECT_EQ(receiver::receive_files(), c.result);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + c.answers, line_output()));
    EXPECT_TRUE(same_bytes(kContent, file("f")));
  }
}

// The attention string goes out as given, a 0xDE in it a one-second pause,
// a 0xDD nothing; then the ZRPOS.
TEST_F(ScriptedReceiver, AttentionStringPausesAtItsPauseByte) {
  feed_chunks(kSender.attention("A\xde"
                                "B\xdd"
                                "C") +
                  kOffer + spoilt_frame(0) + kSender.stream(0, kContent),
              64);
  EXPECT_EQ(one_file(), ZEOF);
  const Bytes before = zrinit() + wire::hex_header(kZack, 1, 0, 0, 0) + rpos(0) + Bytes{'A'};
  EXPECT_EQ(line_sleeps(), (std::vector<std::pair<std::size_t, long long>>{{before.size(), 1000}}));
  EXPECT_TRUE(same_bytes(before + Bytes{'B', 'C'} + rpos(0), line_output()));
  EXPECT_TRUE(same_bytes(kContent, file("f")));
}

// The far end chooses the attention string, and every error sends it: its
// pauses add up to at most two seconds a send, in the receiver's session and
// in its signal handler alike.  Its other bytes all go out.
TEST_F(ScriptedReceiver, AttentionStringPausesAtMostTwoSecondsASend) {
  struct Case {
    const char* name;
    Bytes attention;  // as the ZSINIT subpacket carries it
    Bytes sent;
  } cases[] = {
      {"32 pauses, the longest string", Bytes(32, 0xde), {}},
      {"pauses between characters",
       wire::text("A\xde"
                  "B\xde"
                  "C\xde"
                  "D\xde"
                  "E"),
       bytes("ABCDE")},
  };
  using Sleeps = std::vector<std::pair<std::size_t, long long>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    feed_chunks(kSender.flags(kZsinit, 0) + kSender.sub(c.attention, kEndW) + kOffer + spoilt_frame(0) +
                    kSender.stream(0, kContent),
                64);
    EXPECT_EQ(one_file(), ZEOF);
    const Bytes before = zrinit() + wire::hex_header(kZack, 1, 0, 0, 0) + rpos(0);
    const Sleeps sleeps = line_sleeps();
    EXPECT_EQ(sleeps.size(), 2u);
    for (const auto& sleep : sleeps) EXPECT_EQ(sleep.second, 1000);
    EXPECT_TRUE(same_bytes(before + c.sent + rpos(0), line_output()));
    EXPECT_TRUE(same_bytes(kContent, file("f")));
    send_attention_from_signal(receiver::AttentionString);
    EXPECT_EQ(line_sleeps(), (Sleeps{{0, 1000}, {0, 1000}})) << "the signal handler's send";
    clear_port_output();
  }
}

// A damaged ZCRCG subpacket, the rest of its frame, the resend asked for and
// a second, stale resend, from a sender that stops at every frame's end:
// the same answers and the same file however the bytes arrive in pieces.
TEST_F(ScriptedReceiver, DamagedStreamRecoversAtEveryCut) {
  const Bytes a = data_bytes(24, 1), b = data_bytes(24, 2), c = data_bytes(24, 3);
  const Bytes script = kSender.attention("!") + kSender.offer("cut", "72 0 0") +
                       kSender.data(0, {{a, kEndG}, {b, kEndG, true}, {c, kEndW}}) +
                       kSender.data(24, {{b, kEndG}, {c, kEndW}}) + kSender.data(24, {{b, kEndG}, {c, kEndW}}) +
                       kSender.eof(72);
  const Bytes expected = zrinit() + wire::hex_header(kZack, 1, 0, 0, 0) + rpos(0) + Bytes{'!'} + rpos(24) + ack_w(72) +
                         Bytes{'!'} + rpos(72);
  at_every_cut(script, [&] {
    fresh();
    receiver::OverwriteFiles = 1;
    EXPECT_EQ(one_file(), ZEOF);
    EXPECT_TRUE(same_bytes(expected, line_output()));
    EXPECT_EQ(port_script_left(), 0u);
    EXPECT_TRUE(same_bytes(a + b + c, file("cut")));
  });
}

// With CRC-16 a lost ZDLE before a ZCRCG end turns that end into data, and
// the two subpackets pass their check as one, for the CRC starts over after
// the first one's CRC.  Such a subpacket is asked for once more; data that
// merely looks so is taken when it comes in doubt again from the same place.
TEST_F(ScriptedReceiver, SubpacketsJoinedByALostZdleAreAskedForAgain) {
  const Bytes first = slice(kContent, 0, 100), second = slice(kContent, 100, 300);
  Bytes joined = kSender.sub(first, kEndG);
  for (std::size_t i = joined.size() - 1; i-- > 0;) {
    if (joined[i] == 0x18 && joined[i + 1] == kEndG) {
      joined.erase(joined.begin() + static_cast<long>(i));
      break;
    }
  }
  // Data holding a ZCRCG letter and the CRC-16 of all before it.
  Bytes look_alike = slice(kContent, 0, 40) + Bytes{kEndG};
  uint16_t crc = wire::crc16_of(look_alike);
  look_alike = look_alike + Bytes{static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)} + slice(kContent, 40, 100);
  const Bytes look_alike_frame = kSender.data(0, {{look_alike, kEndE}});
  struct Case {
    const char* name;
    Bytes frames;
    Bytes content;
  } cases[] = {
      {.name = "two subpackets joined",
       .frames = kSender.header(kZdata, 0) + joined + kSender.sub(second, kEndE) + kSender.stream(0, kContent),
       .content = kContent},
      {.name = "data that looks joined",
       .frames = look_alike_frame + look_alike_frame + kSender.eof(static_cast<uint32_t>(look_alike.size())),
       .content = look_alike},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    receiver::OverwriteFiles = 1;
    const Bytes offer = kSender.offer("f", std::to_string(c.content.size()) + " 0 0");
    feed_chunks(offer + c.frames, 64);
    EXPECT_EQ(one_file(), ZEOF);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + rpos(0), line_output()));
    EXPECT_TRUE(same_bytes(c.content, file("f")));
  }
}

}  // namespace
