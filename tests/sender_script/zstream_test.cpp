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
Bytes at(int type, uint32_t pos) { return wire::hex_header_at(type, pos); }
Bytes cancel() { return Bytes(10, 0x18) + Bytes(10, 0x08); }

// One ZDATA frame as the receiver would read it.
struct Frame {
  std::size_t offset = 0;  // of its header in the sender's output
  uint32_t pos = 0;
  std::string ends;  // E, G, Q, W: one letter a subpacket
  Bytes data;
  bool whole = false;  // ended by ZCRCE or ZCRCW (not cut off)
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
// its start comes in while the sender streams on; the frame ends there, the
// data goes again from the position asked for, its first subpacket waits for
// the ZACK that confirms the place, and the stream goes on from there.
TEST_F(ScriptedStream, DamagedSubpacketInTheMiddleOfAWindow) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600"}, {{at(ZRPOS, 8192), 20000}, {at(ZACK, 9216), 0, 50}});
  EXPECT_EQ(result, OK);
  std::vector<Frame> frames = frames_in(line_output());
  ASSERT_EQ(positions(frames), (std::vector<uint32_t>{0, 8192, 9216}));
  EXPECT_LT(frames[0].data.size(), data.size() / 2) << "the stream stopped at the ZRPOS";
  EXPECT_EQ(frames[1].ends, "W") << "the first subpacket after the ZRPOS waits";
  EXPECT_EQ(frames[2].ends.back(), 'E');
  EXPECT_NE(frames[2].ends.find('Q'), std::string::npos) << "the stream asks for ZACKs again";
  EXPECT_TRUE(same_bytes(data, image(frames)));
  EXPECT_EQ(sender::InputFile, nullptr);
}

// The ZRPOS comes while the queue is still going out: what is not yet
// written is never sent, a fill of plain bytes ends whatever header start
// the cut left at the receiver, and the new frame follows.
TEST_F(ScriptedStream, ZrposWhileSubpacketsAreGoingOut) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600"}, {{at(ZRPOS, 4096), 6000}, {at(ZACK, 5120), 0, 50}}, 1000);
  EXPECT_EQ(result, OK);
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(positions(frames), (std::vector<uint32_t>{0, 4096, 5120}));
  EXPECT_FALSE(frames[0].whole) << "the first frame is cut off where the writing stopped";
  EXPECT_LT(frames[1].offset, 8000u) << "the rest of the queue never went out";
  const Bytes fill(sender_limits::kResyncFill, 'x');
  EXPECT_TRUE(std::equal(fill.begin(), fill.end(), out.begin() + static_cast<long>(frames[1].offset - fill.size())))
      << "the fill before the new frame";
  EXPECT_TRUE(same_bytes(data, image(frames)));
}

// A ZRPOS for the place the sender went back to already, while it waits for
// the first subpacket's ZACK, is a new complaint (that subpacket was
// damaged): the data goes again from there.  A ZRPOS behind what the
// receiver has acknowledged since is stale (the receiver's count never goes
// back): passed over.
TEST_F(ScriptedStream, ZrposForAPlaceAlreadyGoneBackTo) {
  const Bytes data = content_of(64 * 1024);
  // The resumed frame's first ZCRCQ is 16 KiB after its start.
  int result = run(data, {"-S", "-B", "9600"},
                   {{at(ZRPOS, 8192), 20000},
                    {at(ZRPOS, 8192), 0, 50},
                    {at(ZACK, 9216), 0, 50},
                    {at(ZACK, 9216 + 16384) + at(ZRPOS, 8192), 50000}});
  EXPECT_EQ(result, OK);
  std::vector<Frame> frames = frames_in(line_output());
  EXPECT_EQ(positions(frames), (std::vector<uint32_t>{0, 8192, 8192, 9216})) << "the stale ZRPOS draws no frame";
  EXPECT_EQ(sender::SameSyncCount, 1);
  EXPECT_TRUE(same_bytes(data, image(frames)));
}

// The same complaint twice, as a receiver that asked again before the data
// came would send it, and that receiver's complaint about the frame its
// second one drew: each ZRPOS draws one frame, and once the receiver's
// ZACK confirms a place the stream goes on; the two sides never chase each
// other.
TEST_F(ScriptedStream, RepeatedComplaintsDoNotMakeTheSidesChase) {
  const Bytes data = content_of(48 * 1024);
  int result = run(data, {"-S", "-B", "9600"},
                   {{at(ZRPOS, 4096), 20000},
                    {at(ZRPOS, 4096), 0, 50},
                    {at(ZACK, 5120), 0, 50},
                    {at(ZRPOS, 5120), 40000, 50},
                    {at(ZACK, 6144), 0, 50}});
  EXPECT_EQ(result, OK);
  std::vector<Frame> frames = frames_in(line_output());
  EXPECT_EQ(positions(frames), (std::vector<uint32_t>{0, 4096, 4096, 5120, 5120, 6144}));
  EXPECT_TRUE(same_bytes(data, image(frames)));
}

// The receiver's cancel while a window streams ends the file: the frame is
// closed with an empty ZCRCE subpacket, nothing more of it goes out.
TEST_F(ScriptedStream, CancelInTheMiddleOfAWindow) {
  const Bytes data = content_of(64 * 1024);
  int result = run(data, {"-S", "-B", "9600"}, {{cancel(), 20000}});
  EXPECT_EQ(result, ERROR);
  EXPECT_EQ(sender::InputFile, nullptr);
  Bytes out = line_output();
  std::vector<Frame> frames = frames_in(out);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_LT(frames[0].data.size(), data.size() / 2);
  EXPECT_EQ(frames[0].ends.back(), 'E') << "closed by an empty ZCRCE";
  EXPECT_EQ(frames[0].data.size() % 1024, 0u) << "the close follows a whole subpacket";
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
      {"streaming, after 128 KiB of 1 MiB", {"-S", "-B", "9600"}, 1024 * 1024, {{zrinit(), 128 * 1024}}, ERROR},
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
