// SPDX-License-Identifier: MIT
// The sender's ZMODEM data phase against a receiver played on a
// pseudo-terminal: how each subpacket ends under the buffer and window
// rules, the waits for ZACK, recovery from ZRPOS (halving the subpacket
// length), ZEOF and its answers, the positions above 2^31, an interrupt.
#include "sender/zstream.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <time.h>

#include <csignal>
#include <string>
#include <vector>

#include "line/diag.h"
#include "line/state.h"
#include "sender/progress.h"
#include "tests/sender/zmodem_fixture.h"
#include "tests/support/hexdump.h"

namespace {

using Bytes = zwire::Bytes;

constexpr int kFlags = CANFDX | CANOVIO | CANFC32;

// Every byte value, escaped ones among them, in no simple order.
std::string pattern(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct EndsCase {
  const char* name;
  std::vector<std::string> args;
  int flags;
  std::size_t size;  // of the file
  uint32_t start;    // the ZRPOS that starts the data
  bool ack_q;        // the receiver answers ZCRCQ with ZACK
  std::string ends;  // of the subpackets, frames apart by '|'
  std::vector<uint32_t> frames;
  std::string content = "";  // of the file, when not pattern(size)
};

// The end of each subpacket: ZCRCE at the end of the data, ZCRCW when the
// receiver's buffer is full, ZCRCQ every window spacing, ZCRCG otherwise;
// the data arrives whole.
TEST_F(ZSender, SubpacketEnds) {
  const std::string w256 = repeat("Q", 15) + "W";
  const EndsCase cases[] = {
      {.name = "Rxbuflen 1024, blklen 512",
       .args = {},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "GW|GW|E",
       .frames = {0, 1024, 2048}},
      {.name = "the same with CRC-16",
       .args = {"-o"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "GW|GW|E",
       .frames = {0, 1024, 2048}},
      {.name = "the same escaping every control character",
       .args = {"-e"},
       .flags = kFlags | ESCCTL,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "GW|GW|E",
       .frames = {0, 1024, 2048}},
      {.name = "blklen 1024",
       .args = {"-B", "9600"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "W|W|E",
       .frames = {0, 1024, 2048}},
      {.name = "Rxbuflen 512 (-l)",
       .args = {"-l", "512"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "W|W|W|W|E",
       .frames = {0, 512, 1024, 1536, 2048}},
      {.name = "-w 1024",
       .args = {"-w", "1024"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = true,
       .ends = "QQQW|QQQW|QE",
       .frames = {0, 1024, 2048}},
      {.name = "-w 1024, ZCRCQ not answered",
       .args = {"-w", "1024"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "QQQW|QQQW|QE",
       .frames = {0, 1024, 2048}},
      {.name = "-w 1024 without CANFDX: no window",
       .args = {"-w", "1024"},
       .flags = CANOVIO | CANFC32,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "GGGW|GGGW|GE",
       .frames = {0, 1024, 2048}},
      {.name = "-w 256",
       .args = {"-w", "256"},
       .flags = kFlags,
       .size = 2500,
       .start = 0,
       .ack_q = true,
       .ends = w256 + "|" + w256 + "|" + repeat("Q", 7) + "E",
       .frames = {0, 1024, 2048}},
      // Far from the last acknowledged offset (0), the window is full at once:
      // an empty ZCRCQ asks for a ZACK after a subpacket that ended ZCRCG.
      {.name = "-w 1024 -L 100 from 2000",
       .args = {"-w", "1024", "-L", "100"},
       .flags = kFlags,
       .size = 3000,
       .start = 2000,
       .ack_q = true,
       .ends = "GQGQGGQGGQGE",
       .frames = {2000}},
      {.name = "the first ZRPOS at 1000",
       .args = {},
       .flags = kFlags,
       .size = 2500,
       .start = 1000,
       .ack_q = false,
       .ends = "GW|E",
       .frames = {1000, 2024}},
      {.name = "a file of blklen bytes",
       .args = {},
       .flags = kFlags,
       .size = 512,
       .start = 0,
       .ack_q = false,
       .ends = "GE",
       .frames = {0}},
      {.name = "a file of Rxbuflen bytes",
       .args = {},
       .flags = kFlags,
       .size = 1024,
       .start = 0,
       .ack_q = false,
       .ends = "GW|E",
       .frames = {0, 1024}},
      // A CR after '@' is escaped: the reader checks it, in data and CRC alike.
      {.name = "'@' and CR, CRC-32",
       .args = {},
       .flags = kFlags,
       .size = 0,
       .start = 0,
       .ack_q = false,
       .ends = "E",
       .frames = {0},
       .content = repeat("@\r\xc0\x8d@\x8d\xc0\r", 50)},
      {.name = "'@' and CR, CRC-16",
       .args = {"-o"},
       .flags = kFlags,
       .size = 0,
       .start = 0,
       .ack_q = false,
       .ends = "E",
       .frames = {0},
       .content = repeat("@\r\xc0\x8d@\x8d\xc0\r", 50)},
      {.name = "an empty file",
       .args = {},
       .flags = kFlags,
       .size = 0,
       .start = 0,
       .ack_q = false,
       .ends = "E",
       .frames = {0}},
      // Streaming: one frame, a ZCRCQ every 16 KiB, a ZCRCW only every -l
      // bytes; -w sets the spacing as it does without -S.
      {.name = "-S",
       .args = {"-S", "-B", "9600"},
       .flags = kFlags,
       .size = 40000,
       .start = 0,
       .ack_q = true,
       .ends = repeat("G", 15) + "Q" + repeat("G", 15) + "Q" + repeat("G", 7) + "E",
       .frames = {0}},
      {.name = "-S, ZCRCQ not answered",
       .args = {"-S", "-B", "9600"},
       .flags = kFlags,
       .size = 40000,
       .start = 0,
       .ack_q = false,
       .ends = repeat("G", 15) + "Q" + repeat("G", 15) + "Q" + repeat("G", 7) + "E",
       .frames = {0}},
      {.name = "-S -l 512",
       .args = {"-S", "-B", "9600", "-l", "512"},
       .flags = kFlags,
       .size = 1300,
       .start = 0,
       .ack_q = false,
       .ends = "W|W|E",
       .frames = {0, 512, 1024}},
      {.name = "-S -w 4096",
       .args = {"-S", "-B", "9600", "-w", "4096"},
       .flags = kFlags,
       .size = 5000,
       .start = 0,
       .ack_q = true,
       .ends = "QQQQE",
       .frames = {0}},
      {.name = "-S to a receiver with a buffer",
       .args = {"-S", "-B", "9600"},
       .flags = CANFDX | CANFC32,
       .size = 2500,
       .start = 0,
       .ack_q = false,
       .ends = "W|W|E",
       .frames = {0, 1024, 2048}},
  };
  for (const EndsCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::string content = c.content.empty() ? pattern(c.size) : c.content;
    offer_session(content, c.args, c.flags);
    Received r = receive(c.start, {}, c.ack_q);
    EXPECT_EQ(finish(), OK);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.ends(), c.ends);
    EXPECT_EQ(r.frame_positions(), c.frames);
    EXPECT_EQ(r.eofs, std::vector<uint32_t>{static_cast<uint32_t>(content.size())});
    Bytes expected = bytes(content);
    Bytes got = r.image();
    if (c.start > 0) {
      expected.erase(expected.begin(), expected.begin() + c.start);
      got.erase(got.begin(), got.begin() + c.start);
    }
    EXPECT_TRUE(same_bytes(expected, got));
    if (EscapeControls != 0) {
      EXPECT_EQ(r.plain_controls, 0) << "every control character escaped";
    }
    EXPECT_EQ(sender::InputFile, nullptr) << "the file is closed at the end";
    EXPECT_TRUE(wire_.rest(20).empty());
  }
}

TEST_F(ZSender, SubpacketLengthsFollowBlklenAndTheWindowSpacing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t size;
    std::vector<std::size_t> first_frame;
  } cases[] = {
      {"2400 bit/s", {}, 1100, {512, 512}},
      {"-L 100", {"-L", "100"}, 1100, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
      {"-w 1024", {"-w", "1024"}, 1100, {256, 256, 256, 256}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session(pattern(c.size), c.args);
    Received r = receive(0, {}, true);
    EXPECT_EQ(finish(), OK);
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames[0].sizes, c.first_frame);
  }
}

// -w 256: once 256 bytes are sent and not acknowledged the sender waits for
// a ZACK before it reads on.
TEST_F(ZSender, FullWindowWaitsForAZack) {
  std::string content = pattern(1024);
  offer_session(content, {"-w", "256"});
  uint32_t acked = 0;
  int stalls = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof || e.end != ZCRCQ) return Reply::Default;
    if (e.pos - acked >= 256) {
      EXPECT_TRUE(wire_.rest(150).empty()) << "the sender goes on at " << e.pos << " with the window full";
      ++stalls;
      answer_at(ZACK, e.pos);
      acked = e.pos;
    }
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), repeat("Q", 15) + "W|E");
  EXPECT_EQ(stalls, 3);  // at 256, 512 and 768; at 1024 the ZCRCW waits anyway
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// The last subpacket ends the frame (ZCRCE) even when it fills the window:
// nothing follows it but the ZEOF, whose answer the sender waits for.  The
// receiver here acknowledges the first full window 56 bytes short, so the
// 10 bytes at the end make 258 unacknowledged.
TEST_F(ZSender, WindowFilledByTheLastSubpacket) {
  std::string content = pattern(458);
  offer_session(content, {"-w", "256"});
  uint32_t acked = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof || e.end != ZCRCQ) return Reply::Default;
    if (e.pos - acked >= 256) {
      acked = e.pos - 56;
      answer_at(ZACK, acked);
    }
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.ends(), repeat("Q", 7) + "E");
  EXPECT_EQ(r.eofs, std::vector<uint32_t>{458});
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
  EXPECT_TRUE(wire_.rest(20).empty());
}

// A full window waits for any ZACK; anything else ends the frame with an
// empty ZCRCE subpacket and is then acted on.
TEST_F(ZSender, WindowWaitAnsweredOtherwise) {
  std::string content = pattern(1024);
  offer_session(content, {"-w", "256"});
  uint32_t acked = 0;
  bool repositioned = false;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof) return Reply::Default;
    if (e.end == ZCRCW) acked = e.pos;
    if (e.end != ZCRCQ) return Reply::Default;
    if (e.pos - acked >= 256) {
      if (!repositioned) {
        repositioned = true;
        answer_at(ZRPOS, 128);
        acked = 128;
      } else {
        answer_at(ZACK, e.pos);
        acked = e.pos;
      }
    }
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), "QQQQE|W|" + repeat("Q", 13) + "E");
  EXPECT_EQ(r.frame_positions(), (std::vector<uint32_t>{0, 128, 192}));
  ASSERT_FALSE(r.frames.empty());
  EXPECT_EQ(r.frames[0].sizes.back(), 0u) << "the frame ends with an empty subpacket";
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// Inside the frame a ZNAK would reach the receiver as subpacket data: a
// stray header met while the window is full is passed over, and the frame
// goes on once a ZACK comes.
TEST_F(ZSender, StrayHeaderInAFullWindowGetsNoZnak) {
  std::string content = pattern(1024);
  offer_session(content, {"-w", "256"});
  uint32_t acked = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof || e.end != ZCRCQ) return Reply::Default;
    if (e.pos - acked >= 256) {
      if (acked == 0) {
        answer(ZRQINIT);
        answer(ZNAK);
      }
      answer_at(ZACK, e.pos);
      acked = e.pos;
    }
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), repeat("Q", 15) + "W|E");
  EXPECT_EQ(r.frame_positions(), (std::vector<uint32_t>{0, 1024}));
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

TEST_F(ZSender, WindowWaitAnsweredWithZskip) {
  offer_session(pattern(1024), {"-w", "256"});
  Received r = receive(0, [&](const Event& e) {
    if (e.end != ZCRCQ || e.pos < 256) return Reply::Own;
    answer(ZSKIP);
    return Reply::Done;
  });
  EXPECT_EQ(finish(), ZSKIP);
  EXPECT_EQ(r.ends(), "QQQQ");
  EXPECT_EQ(sender::InputFile, nullptr);
  // The closing subpacket is queued; it goes out with the next header.
  flush_output();
  zwire::Subpacket s = subpacket('C');
  EXPECT_EQ(s.end, ZCRCE);
  EXPECT_TRUE(s.data.empty());
  EXPECT_TRUE(wire_.rest(30).empty());
}

// A later file of the session may be a pipe: a ZRPOS at 0 starts its data
// without a seek; a ZRPOS anywhere else fails, as it cannot be read again.
TEST_F(ZSender, PipeInputIsNeverRepositioned) {
  struct Case {
    const char* name;
    uint32_t start;
    int rpos_after_eof;  // -1: ZRINIT
    int result;
  } cases[] = {
      {"ZRPOS 0", 0, -1, OK},
      {"ZRPOS 3", 3, -1, ERROR},
      {"ZRPOS 2 after ZEOF", 0, 2, ERROR},
  };
  std::string regular = make_file("first", "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    open_input(regular);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    close(fds[1]);
    const std::string pipe_input = "/dev/fd/" + std::to_string(fds[0]);
    run([&] {
      int r = sender::get_receiver_init();
      if (r != OK) return r;
      if (!sender::open_input(pipe_input.c_str())) return -100;
      return sender::offer_file(info_.data(), info_.size());
    });
    zrinit();
    if (c.start == 0) {
      Received r = receive(c.start, [&](const Event& e) {
        if (!e.eof || c.rpos_after_eof < 0) return Reply::Default;
        answer_at(ZRPOS, static_cast<uint32_t>(c.rpos_after_eof));
        return Reply::Done;
      });
      EXPECT_TRUE(same_bytes(bytes("hello"), r.image()));
    } else {
      EXPECT_EQ(header().type, ZFILE);
      (void)subpacket('C');
      answer_at(ZRPOS, c.start);
    }
    EXPECT_EQ(finish(), c.result);
    EXPECT_TRUE(wire_.rest(30).empty()) << "no data after a failed seek";
    sender::close_input();
    close(fds[0]);
  }
}

// At Verbose 2 the progress line shows the data sent on standard error: on
// a terminal the first of the file at once, rewritten in place; elsewhere
// nothing while a file is young; under -q nothing at all (how often the
// lines come is tested on the scripted port, whose clock is exact).
TEST_F(ZSender, ProgressLine) {
  struct Case {
    const char* name;
    bool terminal;
    int verbose;
    std::string first;
  } cases[] = {
      {.name = "on a terminal", .terminal = true, .verbose = 2, .first = "\rdata: 512/1100 bytes (46%)\x1b[K"},
      {.name = "not a terminal", .terminal = false, .verbose = 2, .first = ""},
      {.name = "quiet", .terminal = true, .verbose = 0, .first = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Verbose = c.verbose;
    ProgressOnTerminal = c.terminal;
    sender::progress_restart("data", 1100);
    offer_session(pattern(1100));
    (void)receive(0);
    EXPECT_EQ(finish(), OK);
    EXPECT_EQ(err_.substr(0, c.first.size()), c.first);
    if (c.first.empty()) {
      EXPECT_EQ(err_.find("bytes"), std::string::npos) << err_;
    }
  }
}

// After every ZRPOS the first subpacket ends ZCRCW, whatever the other rules
// say; after the one that starts the data it does not.
TEST_F(ZSender, FirstSubpacketAfterAZrposWaits) {
  std::string content = pattern(2500);
  offer_session(content);
  bool repositioned = false;
  Received r = receive(0, [&](const Event& e) {
    if (repositioned || e.end != ZCRCW) return Reply::Default;
    repositioned = true;
    answer_at(ZRPOS, 512);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), "GW|W|GW|E");
  EXPECT_EQ(r.frame_positions(), (std::vector<uint32_t>{0, 512, 1024, 2048}));
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// Five ZRPOS at the offset of the one before leave blklen as it is four
// times and halve it the fifth; each further one halves it again, down to 32.
TEST_F(ZSender, RepeatedZrposHalvesBlklenDownTo32) {
  std::string content = pattern(4096);
  offer_session(content, {"-B", "9600"});
  int complaints = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.end != ZCRCW || complaints == 12) return Reply::Default;
    ++complaints;
    answer_at(ZRPOS, 0);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  std::vector<std::size_t> firsts;
  for (const Frame& f : r.frames) firsts.push_back(f.sizes.empty() ? 0 : f.sizes[0]);
  firsts.resize(13);
  // The data's first frame, the first ZRPOS at 0, four repeats, then halving.
  EXPECT_EQ(firsts, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 1024, 512, 256, 128, 64, 32, 32, 32}));
  for (std::size_t i = 0; i < 13 && i < r.frames.size(); ++i) EXPECT_EQ(r.frames[i].ends[0], 'W') << "frame " << i;
  EXPECT_EQ(sender::blklen, 32);
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// A ZRPOS in answer to ZEOF sends the data again from there, and ZEOF again.
TEST_F(ZSender, ZrposAfterZeofResendsFromThere) {
  std::string content = pattern(100);
  offer_session(content);
  bool repositioned = false;
  Received r = receive(0, [&](const Event& e) {
    if (!e.eof || repositioned) return Reply::Default;
    repositioned = true;
    answer_at(ZRPOS, 40);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), "E|E");
  EXPECT_EQ(r.frame_positions(), (std::vector<uint32_t>{0, 40}));
  EXPECT_EQ(r.eofs, (std::vector<uint32_t>{100, 100}));
  ASSERT_EQ(r.chunks.size(), 2u);
  EXPECT_TRUE(same_bytes(Bytes(content.begin() + 40, content.end()), r.chunks[1].second));
}

// A ZACK for an older offset is taken in and the wait goes on; a ZACK at the
// ZEOF's offset gets the ZEOF again.
TEST_F(ZSender, ZacksWhileWaiting) {
  std::string content = pattern(2500);
  offer_session(content);
  int waits = 0, eofs = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof) {
      ++eofs;
      if (eofs == 1) {
        answer_at(ZACK, 2500);
        return Reply::Own;
      }
      answer_at(ZACK, 2000);
      EXPECT_TRUE(wire_.rest(150).empty()) << "a ZACK elsewhere is no answer to ZEOF";
      return Reply::Default;
    }
    if (e.end != ZCRCW || waits++ > 0) return Reply::Default;
    answer_at(ZACK, 512);
    EXPECT_TRUE(wire_.rest(150).empty()) << "an old ZACK is no answer to ZCRCW";
    answer_at(ZACK, e.pos);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), "GW|GW|E");
  EXPECT_EQ(r.eofs, (std::vector<uint32_t>{2500, 2500}));
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// Anything else met while waiting gets a binary ZNAK carrying the position
// of the last ZDATA or ZEOF.
TEST_F(ZSender, StrayHeadersWhileWaitingGetZnak) {
  std::string content = pattern(2500);
  offer_session(content);
  std::vector<uint32_t> naks;
  auto stray = [&](int type) {
    answer(type);
    zwire::Header h = header();
    EXPECT_EQ(h.type, ZNAK);
    EXPECT_EQ(h.format, 'C');
    naks.push_back(h.pos());
  };
  int waits = 0;
  Received r = receive(0, [&](const Event& e) {
    if (e.eof) {
      stray(ZFILE);
      return Reply::Default;
    }
    if (e.end != ZCRCW || waits++ != 1) return Reply::Default;
    stray(ZRQINIT);
    stray(ZNAK);
    return Reply::Default;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(naks, (std::vector<uint32_t>{1024, 1024, 2500}));
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

// ZNULLS: that many NUL bytes go before every ZDATA header, and before no
// other.
TEST_F(ZSender, LeadingNullsGoBeforeEachZdata) {
  LeadingNulls = 3;
  offer_session(pattern(1100));
  EXPECT_EQ(header().type, ZFILE);
  (void)subpacket('C');
  answer_at(ZRPOS, 0);
  std::vector<std::size_t> nulls;
  for (zwire::Header h = header(); h.good(); h = header()) {
    EXPECT_EQ(h.before, Bytes(h.before.size(), 0));
    nulls.push_back(h.before.size());
    if (h.type == ZEOF) break;
    zwire::Subpacket s;
    do {
      s = subpacket('C');
    } while (s.good() && s.end != ZCRCW && s.end != ZCRCE);
    if (s.end == ZCRCW) answer_at(ZACK, 1024);
  }
  zrinit();
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(nulls, (std::vector<std::size_t>{3, 3, 0}));  // ZDATA at 0 and 1024, ZEOF
}

// How the data phase ends when the receiver answers a ZCRCW with something
// else than ZACK or ZRPOS.
TEST_F(ZSender, DataPhaseEnds) {
  struct Case {
    const char* name;
    Bytes answer;
    int result;
  } cases[] = {
      {"ZSKIP", wire::hex_header(ZSKIP, 0, 0, 0, 0), ZSKIP},
      {"ZRINIT", wire::hex_header(ZRINIT, 0, 0, 0, kFlags), OK},
      {"ZFIN", wire::hex_header(ZFIN, 0, 0, 0, 0), ERROR},
      {"ZABORT", wire::hex_header(ZABORT, 0, 0, 0, 0), ERROR},
      {"cancel", Bytes(8, 0x18), ERROR},
      {"silence", {}, ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session(pattern(2500));
    Received r = receive(0, [&](const Event& e) {
      if (e.end != ZCRCW) return Reply::Default;
      write_all(master(), c.answer);
      return Reply::Done;
    });
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(r.ends(), "GW");
    EXPECT_EQ(sender::InputFile, nullptr) << "closed on every way out";
    EXPECT_TRUE(wire_.rest(30).empty());
  }
}

// Offsets travel as their low 32 bits, least significant byte first: above
// 2^31 and up to 2^32 - 1, on a sparse file.
TEST_F(ZSender, PositionsAbove2To31) {
  std::string path = make_file("sparse", "");
  ASSERT_EQ(truncate(path.c_str(), 0xFFFFFFFFll), 0);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "xyz", 3, 0x80000001ll), 3);
  ASSERT_EQ(pwrite(fd, "0123456789ABCDE", 15, 0xFFFFFFF0ll), 15);
  close(fd);
  open_input(path);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info_.data()) + 7).substr(0, 11), "4294967295 ") << "the size";
  run_session();
  zrinit();
  bool repositioned = false;
  std::vector<uint32_t> rpos_answered;
  Received r = receive(0x80000001u, [&](const Event& e) {
    if (e.end != ZCRCW || repositioned) return Reply::Default;
    repositioned = true;
    rpos_answered.push_back(e.pos);
    answer_at(ZRPOS, 0xFFFFFFF0u);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.frame_positions(), (std::vector<uint32_t>{0x80000001u, 0xFFFFFFF0u}));
  EXPECT_EQ(rpos_answered, std::vector<uint32_t>{0x80000401u});
  EXPECT_EQ(r.eofs, std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(r.ends(), "GW|E");
  ASSERT_EQ(r.chunks.size(), 3u);
  EXPECT_TRUE(same_bytes(Bytes({'x', 'y', 'z', 0}), Bytes(r.chunks[0].second.begin(), r.chunks[0].second.begin() + 4)));
  EXPECT_TRUE(same_bytes(bytes("0123456789ABCDE"), r.chunks[2].second));
}

// The interrupt signal is ignored from the ZRINIT on, goes to on_interrupt
// while the data is sent, and is ignored again from the ZEOF.
TEST_F(ZSender, InterruptSignalDuringTheSession) {
  auto disposition = [] {
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    return now.sa_handler;
  };
  signal(SIGINT, SIG_DFL);
  open_input(make_file("data", pattern(2500)));
  run([] { return sender::get_receiver_init(); });
  zrinit();
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(disposition(), SIG_IGN) << "after the ZRINIT";
  std::vector<void (*)(int)> seen;
  run([this] { return sender::offer_file(info_.data(), info_.size()); });
  // Sampled while the sender waits: after each ZCRCW, and after the ZEOF.
  (void)receive(0, [&](const Event& e) {
    if (e.eof || e.end == ZCRCW) seen.push_back(disposition());
    return Reply::Default;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(seen, (std::vector<void (*)(int)>{sender::on_interrupt, sender::on_interrupt, SIG_IGN}));
}

// However the data ends, the interrupt is ignored again: here the receiver
// skips the file in answer to a ZCRCW.
TEST_F(ZSender, InterruptIgnoredWhenTheDataEndsEarly) {
  signal(SIGINT, SIG_DFL);
  offer_session(pattern(2500));
  (void)receive(0, [&](const Event& e) {
    if (e.end != ZCRCW) return Reply::Default;
    answer(ZSKIP);
    return Reply::Done;
  });
  EXPECT_EQ(finish(), ZSKIP);
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// The handler only records the interrupt and when it came: what a second
// one means is the stream's to decide, once the wait it ended has returned.
TEST_F(ZSender, InterruptHandlerOnlyRecords) {
  sender::on_interrupt(SIGINT);
  sender::on_interrupt(SIGINT);
  EXPECT_EQ(InterruptPending, 1) << "recorded, and the program goes on";
  InterruptPending = 0;
}

// An interrupt during the data gives up the frame in progress; the sender
// waits for the receiver's next header and goes on from where it says.
TEST_F(ZSender, InterruptGivesUpTheFrame) {
  std::string content = pattern(2500);
  offer_session(content);
  zwire::Header offer = header();
  ASSERT_EQ(offer.type, ZFILE);
  (void)subpacket(offer.format);
  answer_at(ZRPOS, 0);
  zwire::Header data = header();
  ASSERT_EQ(data.type, ZDATA);
  (void)subpacket(data.format);
  // To the sender's thread, as the one thread of the program gets it: a wait
  // in progress ends.
  pthread_kill(worker_.native_handle(), SIGINT);
  (void)wire_.rest(200);  // what the sender had sent already
  EXPECT_EQ(InterruptPending, 0) << "taken by the sender";
  answer_at(ZRPOS, 700);
  data = header();
  EXPECT_EQ(data.type, ZDATA);
  EXPECT_EQ(data.pos(), 700u);
  zwire::Subpacket s = subpacket(data.format);
  EXPECT_EQ(s.end, ZCRCW);
  EXPECT_TRUE(same_bytes(Bytes(content.begin() + 700, content.begin() + 1212), s.data));
  answer(ZSKIP);
  EXPECT_EQ(finish(), ZSKIP);
  ignore_interrupt();
}

// On a port with only the protocol's options an interrupt gives the open
// frame up and leaves it as it is: nothing is sent after what was on the
// line (the receiver's time-out asks again), and the data goes on from where
// the receiver asks.
TEST_F(ZSender, InterruptLeavesTheOpenFrameUncutWithTheProtocolsOptions) {
  const std::string content = pattern(4000);
  offer_session(content, {"-w", "256"});
  zwire::Header h = header();
  ASSERT_EQ(h.type, ZFILE);
  (void)subpacket(h.format);
  answer_at(ZRPOS, 0);
  h = header();
  ASSERT_EQ(h.type, ZDATA);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(subpacket(h.format).end, ZCRCQ);  // the window is full: a ZACK awaited
  timespec pause = {0, 200 * 1000000L};
  nanosleep(&pause, nullptr);
  pthread_kill(worker_.native_handle(), SIGINT);
  EXPECT_TRUE(wire_.rest(300).empty()) << "the frame is not cut";
  answer_at(ZRPOS, 128);
  h = header();
  EXPECT_EQ(h.type, ZDATA);
  EXPECT_EQ(h.pos(), 128u);
  EXPECT_TRUE(same_bytes(bytes(content.substr(128, 64)), subpacket(h.format).data));
  answer(ZSKIP);
  (void)wire_.rest(100);
  EXPECT_EQ(finish(), ZSKIP);
  EXPECT_NE(err_.find("kw: interrupted; press Ctrl-C again to stop\r\n"), std::string::npos) << err_;
}

// An interrupt while the data streams (the sender held up by a full line)
// gives the open frame up and says so at once: the frame is cut with a ZDLE
// and a letter that escapes nothing, so that the receiver asks again from
// its last good byte now, and the fill after them.  No time-out is
// reported for the wait it ended, and the data goes on from where the
// receiver asks.
TEST_F(ZSender, InterruptCutsTheOpenFrameAndSaysSo) {
  const std::string content = pattern(400000);
  offer_session(content, {"-S", "-B", "115200"});
  zwire::Header h = header();
  ASSERT_EQ(h.type, ZFILE);
  (void)subpacket(h.format);
  answer_at(ZRPOS, 0);
  h = header();
  ASSERT_EQ(h.type, ZDATA);
  (void)subpacket(h.format);
  // Nothing more is read: the line fills up and the sender waits on it.
  timespec pause = {0, 200 * 1000000L};
  nanosleep(&pause, nullptr);
  pthread_kill(worker_.native_handle(), SIGINT);
  Bytes after = wire_.rest(300);
  EXPECT_EQ(InterruptPending, 0) << "taken by the sender";
  Bytes cut(1, 0x18);
  cut.insert(cut.end(), 24, 'x');
  ASSERT_GE(after.size(), cut.size());
  EXPECT_TRUE(same_bytes(cut, Bytes(after.end() - static_cast<long>(cut.size()), after.end())));
  answer_at(ZRPOS, 2048);
  h = header();
  EXPECT_EQ(h.type, ZDATA);
  EXPECT_EQ(h.pos(), 2048u);
  EXPECT_TRUE(same_bytes(bytes(content.substr(2048, 1024)), subpacket(h.format).data));
  answer(ZSKIP);
  (void)wire_.rest(100);
  EXPECT_EQ(finish(), ZSKIP);
  EXPECT_NE(err_.find("kw: interrupted; press Ctrl-C again to stop\r\n"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("TIMEOUT"), std::string::npos) << err_;
}

// Streaming with -l 1024: an interrupt while the sender waits for a ZCRCW's
// answer gives up the frame start made ready, not the data read ahead for
// it.  A ZRPOS that comes before that data went out (here right after the
// ZACK) repositions the input, and the data is read again from there: what
// was read ahead belongs to the position before.
TEST_F(ZSender, ZrposBeforeTheDataReadAheadWentOutReadsAgain) {
  const std::string content = pattern(5000);
  offer_session(content, {"-S", "-B", "9600", "-l", "1024"});
  zwire::Header h = header();
  ASSERT_EQ(h.type, ZFILE);
  (void)subpacket(h.format);
  answer_at(ZRPOS, 0);
  h = header();
  ASSERT_EQ(h.type, ZDATA);
  ASSERT_EQ(subpacket(h.format).end, ZCRCW);
  pthread_kill(worker_.native_handle(), SIGINT);
  (void)wire_.rest(200);
  ASSERT_EQ(InterruptPending, 0) << "taken by the sender";
  using wire::operator+;
  write_all(master(), wire::hex_header_at(ZACK, 1024) + wire::hex_header_at(ZRPOS, 1024));
  // Each frame from here: its position and what its subpacket must carry.
  for (uint32_t pos : {1024u, 2048u}) {
    SCOPED_TRACE(pos);
    h = header();
    ASSERT_EQ(h.type, ZDATA);
    EXPECT_EQ(h.pos(), pos);
    zwire::Subpacket s = subpacket(h.format);
    EXPECT_EQ(s.end, ZCRCW);
    EXPECT_TRUE(same_bytes(bytes(content.substr(pos, 1024)), s.data));
    answer_at(ZACK, pos + 1024);
  }
  answer(ZSKIP);
  EXPECT_EQ(finish(), ZSKIP);
}

// The frame start made ready while the sender waits goes out after the
// ZACK, and the subpacket after it is escaped against the last byte it put
// on the line, not against what the line carried before it (the ZCRCW
// subpacket, a ZNAK sent meanwhile).  Here that last byte is '@' and the
// next data byte a CR, which must go escaped; the reader checks it.
TEST_F(ZSender, EscaperMemoryRunsOnFromTheFrameMadeReady) {
  // 2400 bit/s with CRC-32: subpackets of 512 bytes, frames "GW".  Frame 1's
  // first subpacket (bytes 1024..1535) is made ready while frame 0's ZCRCW
  // waits; its last bytes are chosen so that its CRC ends in '@' or 0xc0.
  std::string content = pattern(3000);
  content[1536] = '\r';
  auto last_on_line = [&](std::size_t from, uint8_t end) {
    return wire::escaped_subpacket(bytes(content.substr(from, 512)), end, true).back() & 0x7f;
  };
  for (uint32_t k = 0; last_on_line(1024, 'i') != 0x40; ++k) {
    ASSERT_LT(k, 100000u);
    for (int i = 0; i < 4; ++i) content[1532 + i] = static_cast<char>(k >> (8 * i));
  }
  ASSERT_NE(last_on_line(512, 'k'), 0x40) << "the ZCRCW subpacket leaves another memory";
  ASSERT_NE(wire::bin32_header_at(ZNAK, 0).back() & 0x7f, 0x40) << "and so does the ZNAK";
  offer_session(content);
  bool stray_sent = false;
  Received r = receive(0, [&](const Event& e) {
    if (e.end != ZCRCW || stray_sent) return Reply::Default;
    stray_sent = true;
    answer(ZRQINIT);
    EXPECT_EQ(header().type, ZNAK);
    answer_at(ZACK, e.pos);
    return Reply::Own;
  });
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(r.ends(), "GW|GW|GE");
  EXPECT_TRUE(same_bytes(bytes(content), r.image()));
}

}  // namespace

namespace {

// -T as a user runs it: the data gives way to passes of test text, each
// meant to be cut short by an interrupt.  A pass that runs to its end (20032
// characters) ends the test: the cancel sequence, a 3-second pause, the count
// and status 1.
TEST(InterruptTestMode, UninterruptedPassEndsWithStatus1_Slow) {
  PtyPair pair = open_pty_pair();
  std::string dir = make_temp_dir();
  write_file(dir + "/data", "some data");
  Program kw = start_program(std::string(KWGW_BIN_DIR) + "/kw", {"-P", pair.slave_path, "-t", "10", "-T", "data"}, dir);
  zwire::Reader wire = zwire::Reader::from_fd(pair.master);
  zwire::Header h = wire.header();
  EXPECT_EQ(h.type, ZRQINIT);
  write_all(pair.master, wire::hex_header(ZRINIT, 0, 0, 0, 0x23));
  h = wire.header();
  EXPECT_EQ(h.type, ZFILE);
  EXPECT_TRUE(wire.subpacket(h.format == 'C').good());
  write_all(pair.master, wire::hex_header(ZRPOS, 0, 0, 0, 0));
  h = wire.header();
  EXPECT_EQ(h.type, ZDATA);
  EXPECT_EQ(h.pos(), 0u);
  Bytes cancel(10, 0x18);
  cancel.insert(cancel.end(), 10, 0x08);
  EXPECT_TRUE(same_bytes(cancel, wire.raw(cancel.size())));
  ProgramResult r = wait_program(kw, 10000);
  EXPECT_EQ(r.status, 1);
  std::string text = repeat("The quick brown fox jumped over the lazy dog's back 1234567890\r\n", 313);
  EXPECT_EQ(r.out, text + "\nkw: Tcount = 20032\nERROR: Interrupts Not Caught\n");
  close_pty_pair(pair);
}

}  // namespace

namespace {

// With CRC-16 the receiver's count is checked against the ends of the
// subpackets sent: a ZACK where none ended means it took a damaged one for
// good (one that lost a byte, its CRC matching by chance), and the transfer
// stops rather than finish a damaged copy.  A count at an end is taken as
// ever, and with CRC-32 any count is.
TEST_F(ZSender, ReceiverCountBetweenSubpacketEndsStopsACrc16Transfer) {
  struct Case {
    const char* name;
    int flags;       // the receiver's capabilities
    uint32_t acked;  // the ZACK given to the first ZCRCW in place of its own offset
    int result;
  } cases[] = {
      {.name = "CRC-16, one byte short", .flags = CANFDX | CANOVIO, .acked = 1023, .result = ERROR},
      {.name = "CRC-16, at an end", .flags = CANFDX | CANOVIO, .acked = 512, .result = OK},
      {.name = "CRC-32, one byte short", .flags = CANFDX | CANOVIO | CANFC32, .acked = 1023, .result = OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::string content = pattern(3000);
    offer_session(content, {}, c.flags);  // 2400 bit/s: 512-byte subpackets, ZCRCW every 1024
    bool answered = false;
    Received r = receive(0, [&](const Event& e) {
      if (e.eof || e.end != ZCRCW || answered) return Reply::Default;
      answered = true;
      answer_at(ZACK, c.acked);
      if (c.result == OK) answer_at(ZACK, e.pos);
      return c.result == OK ? Reply::Own : Reply::Done;
    });
    EXPECT_EQ(finish(), c.result);
    if (c.result == ERROR) {
      EXPECT_NE(err_.find("kw: the receiver counts 1023 bytes, where no subpacket ended"), std::string::npos) << err_;
    } else {
      EXPECT_TRUE(same_bytes(bytes(content), r.image()));
    }
  }
}

}  // namespace
