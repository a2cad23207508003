// SPDX-License-Identifier: MIT
// The sender's data phase over the scripted port, where the receiver's
// answers arrive at an exact point of what the sender has written: recovery
// while a window of data streams (a damaged subpacket in the middle of it, a
// ZRPOS that comes while subpackets are still going out, one for a place the
// sender has gone back to already, a stale one, a cancel), the next frame
// held ready while the sender waits, and the progress line's pace on the
// scripted clock.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/file_info.h"
#include "sender/options.h"
#include "sender/progress.h"
#include "sender/zflight.h"
#include "sender/zmodem_state.h"
#include "sender/zsession.h"
#include "tests/sender_script/fixture.h"
#include "tests/support/hexdump.h"

namespace {

using Bytes = wire::Bytes;
using wire::operator+;

constexpr int kFlags = CANFDX | CANOVIO | CANFC32;

Bytes content_of(std::size_t size) {
  Bytes b(size);
  uint32_t seed = 99;
  for (uint8_t& c : b) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

Bytes zrinit() { return wire::hex_header(ZRINIT, 0, 0, 0, kFlags); }

// The ZEOF headers (ZBIN32) in what the sender wrote.
std::size_t zeofs_in(const Bytes& out) {
  static const Bytes kZeof = {'*', 0x18, 'C', ZEOF};
  std::size_t n = 0;
  for (auto it = std::search(out.begin(), out.end(), kZeof.begin(), kZeof.end()); it != out.end();
       it = std::search(it + 1, out.end(), kZeof.begin(), kZeof.end())) {
    ++n;
  }
  return n;
}
Bytes at(int type, uint32_t pos) { return wire::hex_header_at(type, pos); }
Bytes cancel() { return Bytes(10, 0x18) + Bytes(10, 0x08); }

// One ZDATA frame as the receiver would read it.
struct Frame {
  std::size_t offset = 0;  // of its header in the sender's output
  uint32_t pos = 0;
  std::string ends;  // E, G, Q, W: one letter a subpacket
  Bytes data;
  std::vector<uint32_t> asks;      // the offset after each subpacket that asks for an answer (Q, W)
  std::vector<std::size_t> sizes;  // data bytes of each subpacket
  bool whole = false;              // ended by ZCRCE or ZCRCW (not cut off)
};

// Every ZDATA frame in `out`, each read from its own header on.
std::vector<Frame> frames_in(const Bytes& out) {
  static const Bytes kStart = {'*', 0x18, 'C', ZDATA};
  std::vector<Frame> frames;
  for (auto it = std::search(out.begin(), out.end(), kStart.begin(), kStart.end()); it != out.end();
       it = std::search(it + 1, out.end(), kStart.begin(), kStart.end())) {
    Frame f;
    f.offset = static_cast<std::size_t>(it - out.begin());
    zwire::Reader r = zwire::Reader::from_bytes(Bytes(it, out.end()));
    r.wait_ms = 0;
    zwire::Header h = r.header();
    if (!h.good()) continue;
    f.pos = h.pos();
    for (;;) {
      zwire::Subpacket s = r.subpacket(true);
      if (!s.good()) break;
      f.data = f.data + s.data;
      f.ends += "EGQW"[s.end - 'h'];
      f.sizes.push_back(s.data.size());
      if (s.end == ZCRCQ || s.end == ZCRCW) f.asks.push_back(f.pos + static_cast<uint32_t>(f.data.size()));
      if (s.end == ZCRCE || s.end == ZCRCW) {
        f.whole = true;
        break;
      }
    }
    frames.push_back(f);
  }
  return frames;
}

// The frames' data laid out at their positions, later ones over earlier
// ones: the file the receiver would have.
Bytes image(const std::vector<Frame>& frames) {
  Bytes out;
  for (const Frame& f : frames) {
    if (out.size() < f.pos + f.data.size()) out.resize(f.pos + f.data.size());
    std::copy(f.data.begin(), f.data.end(), out.begin() + f.pos);
  }
  return out;
}

std::vector<uint32_t> positions(const std::vector<Frame>& frames) {
  std::vector<uint32_t> out;
  for (const Frame& f : frames) out.push_back(f.pos);
  return out;
}

// One of the receiver's answers and when it comes: at once, once the sender
// has written `after_output` bytes in all (what it answers has gone out), or
// after `pause_ms` of quiet (the sender waits for it).
struct Answer {
  Bytes bytes;
  std::size_t after_output = 0;
  int pause_ms = 0;
};

// The sender's session over the script: the receiver's ZRINIT, the offer of
// the file holding `data` answered with ZRPOS 0, its data against `answers`,
// and ZRINIT once the sender waits after its ZEOF.
class ScriptedStream : public ScriptedSender {
 protected:
  // Returns what offer_file returned; a watched write hands the device
  // `write_room` bytes at a time (0: all at once).
  int run(const Bytes& data, const std::vector<std::string>& args, const std::vector<Answer>& answers,
          std::size_t write_room = 0) {
    sender::close_input();
    write_file(path_, std::string(data.begin(), data.end()));
    std::vector<std::string> argv = {"kw"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path_);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    EXPECT_EQ(sender::parse_arguments(static_cast<int>(argv.size()), pointers.data()), sender::ParseResult::Run);
    EXPECT_TRUE(sender::open_input(path_.c_str()));
    sender::FileStatus status;
    EXPECT_TRUE(sender::status_of_name(path_.c_str(), &status));
    char working[sender_limits::kWorkingName];
    std::snprintf(working, sizeof working, "data");
    info_.assign(sender::TxBuffer, sender::TxBuffer + sender::build_file_info(working, &status, false));
    std::vector<Answer> all = {{zrinit()}, {at(ZRPOS, 0)}};
    all.insert(all.end(), answers.begin(), answers.end());
    all.push_back({zrinit(), 0, 50});
    Bytes script;
    std::vector<std::pair<std::size_t, std::size_t>> holds;
    std::vector<std::pair<std::size_t, int>> pauses;
    for (const Answer& a : all) {
      if (a.after_output > 0) holds.emplace_back(script.size(), a.after_output);
      if (a.pause_ms > 0) pauses.emplace_back(script.size(), a.pause_ms);
      script = script + a.bytes;
    }
    feed_chunks(script, script.size());
    for (const auto& [from, output] : holds) hold_port_script(from, output);
    for (const auto& [from, ms] : pauses) add_port_script_pause(from, ms);
    set_port_write_room(write_room);
    if (sender::get_receiver_init() != OK) return -100;
    return sender::offer_file(info_.data(), info_.size());
  }

  Bytes info_;
};

// A damaged subpacket in the middle of a window: the receiver's ZRPOS for
// its start comes in while the sender streams on.  What the device holds is
// dropped, a fill ends any header start the cut left, and the data goes
// again from the position asked for, in a stream that does not stop: its
// first subpacket asks for its answer (ZCRCQ) and the rest follows.
TEST_F(ScriptedStream, DamagedSubpacketInTheMiddleOfAWindow) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600", "-w", "65536"}, {{at(ZRPOS, 8192), 20000}});
  EXPECT_EQ(result, OK);
  std::size_t drops = 0;
  const std::size_t drop_at = port_output_drops(&drops)[0];
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(positions(frames), (std::vector<uint32_t>{0, 8192}));
  EXPECT_LT(frames[0].data.size(), data.size() / 2) << "the stream stopped at the ZRPOS";
  EXPECT_EQ(frames[1].ends.front(), 'Q') << "the first subpacket after the ZRPOS asks for its answer";
  EXPECT_EQ(frames[1].ends.back(), 'E');
  EXPECT_EQ(drops, 1u);
  EXPECT_EQ(drop_at, frames[1].offset - sender_limits::kResyncFill) << "the device dropped before the fill";
  EXPECT_TRUE(same_bytes(data, image(frames)));
  EXPECT_EQ(sender::InputFile, nullptr);
}

// The ZRPOS comes while the queue is still going out: what is not yet
// written is never sent, a fill of plain bytes ends whatever header start
// the cut left at the receiver, and the new frame follows.
TEST_F(ScriptedStream, ZrposWhileSubpacketsAreGoingOut) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600", "-w", "65536"}, {{at(ZRPOS, 4096), 6000}}, 1000);
  EXPECT_EQ(result, OK);
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(positions(frames), (std::vector<uint32_t>{0, 4096}));
  EXPECT_FALSE(frames[0].whole) << "the first frame is cut off where the writing stopped";
  EXPECT_LT(frames[1].offset, 8000u) << "the rest of the queue never went out";
  const Bytes fill(sender_limits::kResyncFill, 'x');
  EXPECT_TRUE(std::equal(fill.begin(), fill.end(), out.begin() + static_cast<long>(frames[1].offset - fill.size())))
      << "the fill before the new frame";
  EXPECT_TRUE(same_bytes(data, image(frames)));
}

// The receiver that passes over the stream a ZRPOS abandoned answers each
// request of that stream (a ZCRCQ after the offset asked for, the damaged
// subpacket's own among them) with the ZRPOS again: as many repeats as that
// stream had requests there draw no frame, and the stream goes on.  A
// ZRPOS at that offset beyond them is a new complaint (the first subpacket
// sent again was damaged too): the data goes again from there.  Once the
// receiver acknowledges more, one for that place is stale.
class Repeats : public ScriptedStream {
 protected:
  // The first frame's ZRPOS at 4096, and `more` more of them than that
  // frame had requests beyond 4096 (the later ones while the sender waits
  // after its ZEOF).  -w 32768: a ZCRCQ every 8 KiB after the first
  // subpacket's.
  void expect_frames(int more, const std::vector<uint32_t>& expected, int same_sync) {
    const Bytes data = content_of(36 * 1024);
    const std::vector<std::string> args = {"-S", "-B", "9600", "-w", "32768"};
    std::vector<Answer> answers = {{at(ZRPOS, 4096), 20000}};
    int asked = static_cast<int>(requests_beyond(data, args, answers, 4096));
    ASSERT_GE(asked, 2);
    sender::reset_sender_state();
    ReadTimeout = 1;
    for (int i = 0; i < asked + more; ++i) answers.push_back({at(ZRPOS, 4096), 0, 1});
    answers.push_back({at(ZACK, 5120) + at(ZRPOS, 4096), 0, 1});
    int result = run(data, args, answers);
    EXPECT_EQ(result, OK);
    std::vector<Frame> frames = frames_in(line_output());
    EXPECT_EQ(positions(frames), expected);
    EXPECT_EQ(sender::SameSyncCount, same_sync);
    EXPECT_TRUE(same_bytes(data, image(frames)));
  }
  // The requests the first frame had beyond `offset` when `answers` cut it.
  std::size_t requests_beyond(const Bytes& data, const std::vector<std::string>& args,
                              const std::vector<Answer>& answers, uint32_t offset) {
    (void)run(data, args, answers);
    std::vector<Frame> frames = frames_in(line_output());
    std::size_t n = 0;
    if (!frames.empty()) {
      for (uint32_t end : frames[0].asks) n += end > offset ? 1 : 0;
    }
    return n;
  }
};

TEST_F(Repeats, AsManyAsTheAbandonedStreamAskedDrawNoFrame) { expect_frames(0, {0, 4096}, 0); }

TEST_F(Repeats, OneMoreIsANewComplaint) { expect_frames(1, {0, 4096, 4096}, 1); }

// The data sent again after a ZRPOS has no answer when one is due: its
// start was lost, or the receiver's complaint about it was passed over as a
// repeat all the same (a receiver that repeats nothing).  The ZRPOS is taken
// again then, once.
TEST_F(ScriptedStream, ZrposWithoutAnswerIsTakenAgain) {
  struct Case {
    const char* name;
    bool second;  // the receiver's second ZRPOS at 4096 comes
  } cases[] = {{"the complaint passed over", true}, {"the start lost", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::reset_sender_state();
    ReadTimeout = 10;
    const Bytes data = content_of(24 * 1024);
    // The line measured first: a ZACK 100 ms after each request (a ZCRCQ
    // every subpacket until then), so the window is then a subpacket or so.
    std::vector<Answer> answers;
    for (uint32_t acked = 1024; acked <= 4096; acked += 1024) answers.push_back({at(ZACK, acked), 0, 100});
    answers.push_back({at(ZRPOS, 4096), 0, 10});  // the next subpacket was damaged
    if (c.second) answers.push_back({at(ZRPOS, 4096), 0, 10});
    answers.push_back({at(ZACK, 5120), 0, 600});  // the answer to what follows the ZRPOS taken again
    for (uint32_t acked = 6144; acked <= 24 * 1024; acked += 1024) answers.push_back({at(ZACK, acked), 0, 1});
    EXPECT_EQ(run(data, {"-S", "-B", "9600"}, answers), OK);
    std::vector<Frame> frames = frames_in(line_output());
    EXPECT_EQ(positions(frames), (std::vector<uint32_t>{0, 4096, 4096})) << "the ZRPOS taken again";
    EXPECT_TRUE(same_bytes(data, image(frames)));
  }
}

// The receiver's cancel while a window streams ends the file at once:
// nothing more of the data goes out, the frame is not even closed, and the
// device drops what it holds.
TEST_F(ScriptedStream, CancelInTheMiddleOfAWindow) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600", "-w", "65536"}, {{cancel(), 20000}});
  EXPECT_EQ(result, ERROR);
  EXPECT_EQ(sender::InputFile, nullptr);
  std::size_t drops = 0;
  const std::size_t drop_at = port_output_drops(&drops)[0];
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_LT(frames[0].data.size(), data.size() / 2);
  EXPECT_FALSE(frames[0].whole) << "no ZCRCE closes it";
  EXPECT_EQ(drops, 1u);
  EXPECT_EQ(drop_at, out.size()) << "nothing written after the device dropped its output";
}

// The ZACK that answers the last ZCRCQ of a streamed file comes after the
// ZEOF that follows it: it is no answer to the ZEOF (a receiver answers that
// with ZRINIT), and the ZEOF goes once.  A ZACK at the end again, which
// answers nothing sent, asks for the ZEOF again as it does in stop and wait.
TEST_F(ScriptedStream, ZackOfTheLastZcrcqIsNoAnswerToZeof) {
  struct Case {
    const char* name;
    int zacks;  // at 1024 after the ZEOF went
    std::size_t zeofs;
  } cases[] = {{"the ZCRCQ's ZACK", 1, 1}, {"and one more", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::reset_sender_state();
    ReadTimeout = 1;
    // A file of one subpacket: it ends ZCRCQ (every frame's first asks),
    // then an empty ZCRCE, then the ZEOF.
    std::vector<Answer> answers;
    for (int i = 0; i < c.zacks; ++i) answers.push_back({at(ZACK, 1024), 0, 10});
    EXPECT_EQ(run(content_of(1024), {"-S", "-B", "9600"}, answers), OK);
    Bytes out = line_output();
    std::vector<Frame> frames = frames_in(out);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ends, "QE");
    EXPECT_EQ(zeofs_in(out), c.zeofs);
  }
}

// A wait that runs out asks the receiver again, by what makes it answer
// whatever it last saw: after a ZCRCW the next frame goes as though the ZACK
// had come (a receiver that lacks the frame before asks for it at once), after
// ZEOF the ZEOF again.  The third time-out in a row fails the file.
TEST_F(ScriptedStream, LostAnswersAreAskedForAgain) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<Answer> answers;  // after ZRPOS 0
    int result;
    std::vector<uint32_t> frames;
    std::size_t zeofs;
  } cases[] = {
      // Stop and wait, 1024-byte frames: the ZACK of the first is lost.
      {"a ZCRCW's ZACK", 2500, {{at(ZACK, 2048), 0, 150}}, OK, {0, 1024, 2048}, 1},
      {"silence after a ZCRCW", 5000, {{at(ZACK, 2048), 0, 350}}, ERROR, {0, 1024, 2048}, 0},
      // The ZRINIT that answers the ZEOF is lost once.
      {"the answer to ZEOF", 100, {{zrinit(), 0, 150}}, OK, {0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::reset_sender_state();
    ReadTimeout = 1;
    const Bytes data = content_of(c.size);
    EXPECT_EQ(run(data, {"-B", "9600"}, c.answers), c.result);
    Bytes out = line_output();
    std::vector<Frame> frames = frames_in(out);
    EXPECT_EQ(positions(frames), c.frames);
    EXPECT_EQ(zeofs_in(out), c.zeofs);
    if (c.result == OK) {
      EXPECT_TRUE(same_bytes(data, image(frames)));
    }
  }
}

// Streaming, a full window: the ZACK it waits for is lost, and an empty
// ZCRCQ asks for it again at the time-out; one that arrives damaged is asked
// for again at once, with no wait run out.  (The line is not measured yet:
// the window is the first one of a known rate, 4 KiB, a ZCRCQ every
// subpacket.)
TEST_F(ScriptedStream, LostZackOfAFullWindowIsAskedForAgain) {
  Bytes damaged = at(ZACK, 4096);
  damaged[6] ^= 1;  // a hex digit of the type: the CRC fails
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool wait_ran_out;
  } cases[] = {
      {"lost", {{at(ZACK, 4096), 0, 150}}, true},
      {"damaged", {{damaged, 0, 10}, {at(ZACK, 4096), 0, 10}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::reset_sender_state();
    ReadTimeout = 1;
    const Bytes data = content_of(6000);
    const long long started = line_clock_ms();
    EXPECT_EQ(run(data, {"-S", "-B", "9600"}, c.answers), OK);
    EXPECT_EQ(line_clock_ms() - started >= 100, c.wait_ran_out);
    std::vector<Frame> frames = frames_in(line_output());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].ends, "QQQQQQE");
    EXPECT_EQ(frames[0].sizes, (std::vector<std::size_t>{1024, 1024, 1024, 1024, 0, 1024, 880}));
    EXPECT_TRUE(same_bytes(data, image(frames)));
  }
}

// Once the line is measured (here a ZACK 100 ms after each request, 10 KiB/s,
// and no time of its own), what is written beyond the receiver's last ZACK
// stays within the window that measure gives, a subpacket and a little, plus
// the subpacket that fills it; the default window would have let the whole
// file go at once.
TEST_F(ScriptedStream, InFlightFollowsTheLine) {
  const Bytes data = content_of(24 * 1024);
  std::vector<Answer> answers;
  for (uint32_t acked = 1024; acked <= data.size(); acked += 1024) answers.push_back({at(ZACK, acked), 0, 100});
  static int64_t most_in_flight;
  most_in_flight = 0;
  sender::InputSystem.read = [](int fd, void* buffer, std::size_t size) {
    if (sender::AckedPos >= 4096) most_in_flight = std::max(most_in_flight, sender::SendPos - sender::AckedPos);
    return ::read(fd, buffer, size);
  };
  EXPECT_EQ(run(data, {"-S", "-B", "9600"}, answers), OK);
  sender::FlightMeasure m = sender::flight_measure();
  EXPECT_NEAR(m.rate, 10240, 100);
  EXPECT_LT(m.round_trip_ms, 1);
  const uint32_t window = sender::flight_window();
  EXPECT_EQ(window, 1024u + 51u) << "the spacing (a subpacket) and 5 ms of the line";
  EXPECT_GT(most_in_flight, 0);
  EXPECT_LE(most_in_flight, static_cast<int64_t>(window)) << "the subpacket that fills the window is the last";
  std::vector<Frame> frames = frames_in(line_output());
  EXPECT_TRUE(same_bytes(data, image(frames)));
}

// A ZRINIT before the ZEOF at the file's end went out comes from a receiver
// that is ready for another file (a new one started on the line, or one
// that gave this one up): it does not have this one, which fails, in the
// middle of a stream, in a full window or in answer to a ZCRCW alike, and
// no ZEOF goes out after it.  Once that ZEOF went out, a ZRINIT answers it,
// even where a ZRPOS from before it (the answer to an offer made twice) had
// the sender go back meanwhile.
TEST_F(ScriptedStream, ZrinitCompletesTheFileOnlyOnceItsEndWentOut) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t size;
    std::vector<Answer> answers;
    int result;
  } cases[] = {
      {"streaming, after 3000 bytes of 1 MiB", {"-S", "-B", "9600"}, 1024 * 1024, {{zrinit(), 3000}}, ERROR},
      {"in a full window", {"-S", "-w", "4096", "-B", "9600"}, 64 * 1024, {{zrinit(), 0, 50}}, ERROR},
      {"answering a ZCRCW", {"-B", "9600"}, 5000, {{at(ZACK, 1024), 0, 50}, {zrinit(), 0, 50}}, ERROR},
      // 512-byte subpackets: ZCRCG, ZCRCE and ZEOF, then the first
      // subpacket again (ZCRCW) for the ZRPOS that answered the first offer.
      {"after the ZEOF, the sender gone back for a ZRPOS from before it",
       {"-B", "2400"},
       539,
       {{at(ZRPOS, 0), 0, 50}, {zrinit(), 0, 50}},
       OK},
  };
  static const Bytes kEof = {'*', 0x18, 'C', ZEOF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::reset_sender_state();
    ReadTimeout = 1;
    clear_port_output();
    const Bytes data = content_of(c.size);
    ::testing::internal::CaptureStderr();
    int result = run(data, c.args, c.answers);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sender::InputFile, nullptr);
    Bytes out = line_output();
    std::vector<Frame> frames = frames_in(out);
    ASSERT_FALSE(frames.empty());
    if (c.result == OK) {
      EXPECT_TRUE(err.empty()) << err;
      EXPECT_TRUE(same_bytes(data, image(frames)));
      EXPECT_EQ(frames.back().ends, "W") << "the ZRINIT answered the ZCRCW after the ZEOF";
      continue;
    }
    EXPECT_NE(err.find("the receiver is ready for another file before this one ended: the file is not sent"),
              std::string::npos)
        << err;
    EXPECT_EQ(std::search(out.begin(), out.end(), kEof.begin(), kEof.end()), out.end()) << "a ZEOF went out";
    EXPECT_LT(image(frames).size(), data.size()) << "the ZRINIT came before the end";
  }
}

// Stop and wait (no -S): the next frame's start is made while the sender
// waits for the ZACK (its data read from the file before the ZACK comes) and
// goes out in one write with nothing else.
TEST_F(ScriptedStream, NextFrameIsReadyWhileTheSenderWaits) {
  const Bytes data = content_of(5000);
  std::vector<Answer> answers;
  for (uint32_t acked = 1024; acked <= 4096; acked += 1024) answers.push_back({at(ZACK, acked), 0, 50});
  static std::vector<std::size_t> script_left_at_reads;
  script_left_at_reads.clear();
  sender::InputSystem.read = [](int fd, void* buffer, std::size_t size) {
    script_left_at_reads.push_back(port_script_left());
    return ::read(fd, buffer, size);
  };
  int result = run(data, {"-B", "9600"}, answers);
  EXPECT_EQ(result, OK);
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(positions(frames), (std::vector<uint32_t>{0, 1024, 2048, 3072, 4096}));
  EXPECT_TRUE(same_bytes(data, image(frames)));
  // Each frame after the first was read while the ZACK it waits for was
  // still to come.
  const std::size_t zack = at(ZACK, 0).size(), eof_answer = zrinit().size();
  ASSERT_GE(script_left_at_reads.size(), 5u);  // the last one read again to its end
  for (std::size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(script_left_at_reads[i], (5 - i) * zack + eof_answer) << "frame " << i << " read before its ZACK";
  }
  std::size_t count = 0;
  const std::size_t* sizes = port_write_sizes(&count);
  std::vector<std::size_t> writes(sizes, sizes + std::min(count, kWriteLimit));
  for (std::size_t i = 1; i + 1 < frames.size(); ++i) {
    std::size_t frame_bytes = frames[i + 1].offset - frames[i].offset;
    EXPECT_NE(std::find(writes.begin(), writes.end(), frame_bytes), writes.end()) << "frame " << i << " in one write";
  }
}

// At Verbose 2 the progress line on a terminal shows the data sent, the
// first of a file at once, then no more often than every 250 ms of the
// line's clock: here a ZACK comes every 100 ms, so of the frames made ready
// while the sender waits every third one shows.  The rate comes once the
// samples span half a second.
TEST_F(ScriptedStream, ProgressAtMostEveryQuarterSecond) {
  const Bytes data = content_of(8192);
  std::vector<Answer> answers;
  for (uint32_t acked = 1024; acked <= 8192; acked += 1024) answers.push_back({at(ZACK, acked), 0, 100});
  Verbose = kShowProgress;
  ProgressOnTerminal = true;
  ReadTimeout = 10;
  sender::progress_restart("f", 8192);
  ::testing::internal::CaptureStderr();
  int result = run(data, {"-B", "9600"}, answers);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, OK);
  EXPECT_EQ(err,
            "\rf: 1024/8192 bytes (12%)\x1b[K\rf: 5120/8192 bytes (62%)\x1b[K"
            "\rf: 8192/8192 bytes (100%), 11.7 KiB/s, 0:00 left\x1b[K");
}

}  // namespace
