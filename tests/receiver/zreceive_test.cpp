// SPDX-License-Identifier: MIT
// ZMODEM file reception against a sender played on a pseudo-terminal: the
// data frames and their acknowledgements, recovery from damaged and stale
// frames, files skipped by either side or refused by name, text files,
// discarded output, the file information of each offer, both CRC forms, and
// control characters escaped on request.
#include "receiver/zreceive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "receiver/files.h"
#include "tests/receiver/zmodem_fixture.h"
#include "tests/support/hexdump.h"

using namespace zwire;

namespace {

const std::string kAttention = "ATTN";
// The ZSINIT that gives the attention string, and its acknowledgement.
Bytes attention_given(const Sender& s) { return s.attention(kAttention); }
const Bytes kAttentionAck = wire::hex_header(kZack, 1, 0, 0, 0);
const Bytes kAttentionSent = bytes(kAttention);

// A file of no bytes: asked for from 0, ended at 0, created empty, closed and
// given its time; the handshake after it announces the receiver again.
TEST_F(ZmodemReceiver, ZeroLengthFile) {
  struct Case {
    const char* name;
    Bytes frames;
  } cases[] = {
      {.name = "ZEOF at once", .frames = sender_.eof(0)},
      {.name = "an empty subpacket first", .frames = sender_.data(0, {{{}, kEndE}}) + sender_.eof(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("empty");
    EXPECT_EQ(run_session(sender_.offer("empty", "0 12345670 100644") + c.frames + Sender::finish()), OK);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + zrinit() + zfin(), out_));
    EXPECT_TRUE(exists("empty"));
    EXPECT_TRUE(file("empty").empty());
    EXPECT_EQ(receiver::OutputFile, nullptr);
    EXPECT_EQ(modified("empty"), 012345670);
  }
}

// Each end code asks its own answer: ZCRCW a ZACK with the new position and
// an XON, ZCRCQ a ZACK alone, ZCRCG and ZCRCE nothing.
TEST_F(ZmodemReceiver, EachEndCodeDrawsItsAnswer) {
  const Bytes first = data_bytes(300, 1), second = data_bytes(200, 2);
  struct Case {
    const char* name;
    uint8_t end;
    Bytes answer;  // to the first subpacket
  } cases[] = {
      {.name = "ZCRCW", .end = kEndW, .answer = ack_w(300)},
      {.name = "ZCRCQ", .end = kEndQ, .answer = ack(300)},
      {.name = "ZCRCG", .end = kEndG, .answer = {}},
      {.name = "ZCRCE", .end = kEndE, .answer = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("ends");
    // After ZCRCW and ZCRCE a header follows; after ZCRCQ and ZCRCG the frame
    // goes on.
    bool frame_ends = c.end == kEndW || c.end == kEndE;
    Bytes frames = frame_ends ? sender_.data(0, {{first, c.end}}) + sender_.data(300, {{second, kEndE}})
                              : sender_.data(0, {{first, c.end}, {second, kEndE}});
    EXPECT_EQ(run_session(sender_.offer("ends", "500 0 0") + frames + sender_.eof(500) + Sender::finish()), OK);
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + c.answer + zrinit() + zfin(), out_));
    EXPECT_TRUE(same_bytes(first + second, file("ends")));
  }
}

// A subpacket spoilt in the middle of a ZCRCG stream, in each way the
// subpacket reader refuses one: the attention string goes out, then ZRPOS
// from just after the last good subpacket; the spoilt data is not written,
// and the resent data completes the file.
TEST_F(ZmodemReceiver, DamagedSubpacketInAStreamIsAskedForAgain) {
  const Bytes a = data_bytes(256, 1), b = data_bytes(256, 2), c = bytes("cccccccccc"), d = data_bytes(100, 4);
  Bytes flipped = sender_.sub(c, kEndG);
  flipped[3] = 'x';  // a data byte changed on the way
  Bytes bad_escape = Bytes{'c', 'c', 0x18, 0x20} + sender_.sub(c, kEndG);
  struct Case {
    const char* name;
    Bytes spoilt;
  } cases[] = {
      {.name = "bad CRC", .spoilt = sender_.sub(c, kEndG, true)},
      {.name = "data byte changed", .spoilt = flipped},
      {.name = "bad escape", .spoilt = bad_escape},
      {.name = "too long", .spoilt = sender_.sub(data_bytes(1025, 9), kEndG)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    std::remove("stream");
    Bytes script = attention_given(sender_) + sender_.offer("stream", "622 0 0") +
                   sender_.data(0, {{a, kEndG}, {b, kEndG}}) + row.spoilt +
                   sender_.data(512, {{c, kEndG}, {d, kEndE}}) + sender_.eof(622) + Sender::finish();
    EXPECT_EQ(run_session(script), OK);
    EXPECT_TRUE(same_bytes(zrinit() + kAttentionAck + rpos(0) + kAttentionSent + rpos(512) + zrinit() + zfin(), out_));
    EXPECT_TRUE(same_bytes(a + b + c + d, file("stream")));
  }
}

// A sender that stops at the end of every frame (ZCRCG subpackets in it, as
// kw's at 2400 bit/s and below): the rest of the abandoned frame (its ZCRCW
// tail, which the header reader sees as ERROR) draws no second ZRPOS: one
// ZRPOS for the damage, one resend.  A later stale resend, from before the
// position the receiver has reached, is still answered with the attention
// string and ZRPOS from there, once.
TEST_F(ZmodemReceiver, RestOfAnAbandonedFrameDrawsNoSecondZrpos) {
  const Bytes a = data_bytes(256, 1), b = data_bytes(256, 2), c = data_bytes(256, 3);
  Bytes script = attention_given(sender_) + sender_.offer("cascade", "768 0 0") +
                 // The damage, and the frame's tail the sender sent before it saw the ZRPOS.
                 sender_.data(0, {{a, kEndG}, {b, kEndG, true}, {c, kEndW}}) +
                 // The resend asked for.
                 sender_.data(256, {{b, kEndG}, {c, kEndW}}) +
                 // A second resend from the same place, after the receiver moved on.
                 sender_.data(256, {{b, kEndG}, {c, kEndW}}) + sender_.eof(768) + Sender::finish();
  EXPECT_EQ(run_session(script), OK);
  EXPECT_TRUE(same_bytes(zrinit() + kAttentionAck + rpos(0) + kAttentionSent + rpos(256) + ack_w(768) + kAttentionSent +
                             rpos(768) + zrinit() + zfin(),
                         out_));
  EXPECT_TRUE(same_bytes(a + b + c, file("cascade")));
}

// Frames from a position other than the one reached, from a sender that
// stops at every frame's end: a ZDATA draws the attention string and ZRPOS
// at once, and its data is not read (nor its end answered: the sender reads
// the ZRPOS once that frame is out); a ZEOF is passed over without an
// answer.
TEST_F(ZmodemReceiver, FramesAtAnotherPositionAreStale) {
  const Bytes a = data_bytes(300, 1), b = data_bytes(200, 2), x = bytes("stale data");
  struct Case {
    const char* name;
    Bytes stale;
    Bytes answer;
  } cases[] = {
      {.name = "ZDATA behind",
       .stale = sender_.data(0, {{x, kEndG}, {x, kEndW}}),
       .answer = kAttentionSent + rpos(300)},
      {.name = "ZDATA ahead", .stale = sender_.data(400, {{x, kEndW}}), .answer = kAttentionSent + rpos(300)},
      {.name = "ZDATA twice",
       .stale = sender_.data(0, {{x, kEndW}}) + sender_.data(0, {{x, kEndW}}),
       .answer = kAttentionSent + rpos(300) + kAttentionSent + rpos(300)},
      {.name = "ZEOF behind", .stale = sender_.eof(100), .answer = {}},
      {.name = "ZEOF ahead", .stale = sender_.eof(500), .answer = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("moved");
    Bytes script = attention_given(sender_) + sender_.offer("moved", "500 0 0") + sender_.data(0, {{a, kEndW}}) +
                   c.stale + sender_.data(300, {{b, kEndE}}) + sender_.eof(500) + Sender::finish();
    EXPECT_EQ(run_session(script), OK);
    EXPECT_TRUE(same_bytes(zrinit() + kAttentionAck + rpos(0) + ack_w(300) + c.answer + zrinit() + zfin(), out_));
    EXPECT_TRUE(same_bytes(a + b, file("moved")));
  }
}

// The sender skipping the file half way: what came stays on disk, closed,
// with the time from the file information; the receiver is announced again
// with ZRINIT (it refused nothing).
TEST_F(ZmodemReceiver, SenderSkippingHalfWayLeavesThePartClosed) {
  const Bytes part = data_bytes(300, 5);
  Bytes script = sender_.offer("half", "1000 12345670 0") + sender_.data(0, {{part, kEndW}}) +
                 sender_.header(kZskip, 0) + Sender::finish();
  EXPECT_EQ(run_session(script), OK);
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + ack_w(300) + zrinit() + zfin(), out_));
  EXPECT_EQ(receiver::OutputFile, nullptr);
  EXPECT_TRUE(same_bytes(part, file("half")));
  EXPECT_EQ(modified("half"), 012345670);
}

// An existing file: refused unless -y or the sender's ZMCLOB lets it be
// written (the receiver's own -p replacing the sender's choice); a refusal
// sends ZSKIP in place of the next ZRINIT and leaves the file as it was.
TEST_F(ZmodemReceiver, ExistingFileFollowsTheManagementOption) {
  const Bytes old_content = bytes("old content\n"), new_content = data_bytes(600, 3);
  enum Outcome { Refused, Replaced, Appended };
  struct Case {
    const char* name;
    uint8_t management;
    int overwrite;  // -y
    int local;      // -p 7 or -+ 3
    Outcome outcome;
  } cases[] = {
      {.name = "none", .management = 0, .overwrite = 0, .local = 0, .outcome = Refused},
      {.name = "ZMNEWL", .management = 1, .overwrite = 0, .local = 0, .outcome = Refused},
      {.name = "ZMAPND", .management = 3, .overwrite = 0, .local = 0, .outcome = Refused},
      {.name = "ZMNEW", .management = 5, .overwrite = 0, .local = 0, .outcome = Refused},
      {.name = "ZMPROT", .management = 7, .overwrite = 0, .local = 0, .outcome = Refused},
      {.name = "ZMCLOB", .management = 4, .overwrite = 0, .local = 0, .outcome = Replaced},
      {.name = "ZMCLOB with ZMSKNOLOC", .management = 0x84, .overwrite = 0, .local = 0, .outcome = Replaced},
      {.name = "-y", .management = 0, .overwrite = 1, .local = 0, .outcome = Replaced},
      {.name = "ZMAPND with -y", .management = 3, .overwrite = 1, .local = 0, .outcome = Appended},
      {.name = "-+ with -y", .management = 4, .overwrite = 1, .local = 3, .outcome = Appended},
      {.name = "-p over ZMCLOB", .management = 4, .overwrite = 0, .local = 7, .outcome = Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver::OverwriteFiles = c.overwrite;
    receiver::LocalManagement = c.local;
    write_here("there", old_content);
    Bytes script = sender_.offer("there", "600 0 0", 0, c.management) +
                   (c.outcome == Refused ? Bytes{} : sender_.stream(0, new_content)) + Sender::finish();
    EXPECT_EQ(run_session(script), OK);
    if (c.outcome == Refused) {
      EXPECT_TRUE(same_bytes(zrinit() + zskip() + zfin(), out_));
      EXPECT_TRUE(same_bytes(old_content, file("there")));
    } else {
      EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + zrinit() + zfin(), out_));
      EXPECT_TRUE(same_bytes(c.outcome == Appended ? old_content + new_content : new_content, file("there")));
    }
  }
}

// With -D the data goes to the null device: the session runs as usual and
// no file is made.
TEST_F(ZmodemReceiver, DiscardedOutputMakesNoFile) {
  receiver::DiscardOutput = 1;
  EXPECT_EQ(run_session(sender_.offer("gone", "300 12345670 0") + sender_.stream(0, data_bytes(300, 1)) +
                        Sender::finish()),
            OK);
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + zrinit() + zfin(), out_));
  EXPECT_FALSE(exists("gone"));
}

// Two text files: CR is dropped, and a ^Z ends the data of its own file
// only (the rest of that file, in the same and in later subpackets, is
// dropped); positions count the bytes as they came.
TEST_F(ZmodemReceiver, TextFilesEndAtControlZEachOnItsOwn) {
  const Bytes one = bytes(
                  "line 1\r\nend\x1a"
                  "dropped"),
              more = bytes("more\r\n"), two = bytes("second\r\nfile\r\n");
  Bytes script = sender_.offer("one.txt", "24 0 0", ZCNL) + sender_.data(0, {{one, kEndG}, {more, kEndE}}) +
                 sender_.eof(static_cast<uint32_t>(one.size() + more.size())) +
                 sender_.offer("two.txt", "14 0 0", ZCNL) + sender_.stream(0, two) + Sender::finish();
  EXPECT_EQ(run_session(script), OK);
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + zrinit() + rpos(0) + zrinit() + zfin(), out_));
  EXPECT_EQ(read_file("one.txt"), "line 1\nend");
  EXPECT_EQ(read_file("two.txt"), "second\nfile\n");
}

// Each offer is read for the bytes it brought: a name-only offer after one
// with information keeps none of the earlier text (no length, no time, and
// the names-only rules for its name).
TEST_F(ZmodemReceiver, NameOnlyOfferKeepsNoEarlierInformation) {
  const std::time_t before = std::time(nullptr);
  // "abcd" ends at the same byte as "d/y." and "efgh": the earlier text
  // sits right after their NUL.
  Bytes script = sender_.offer("abcd", "3 12345670 100644") + sender_.stream(0, bytes("abc")) +
                 sender_.offer("efgh", "") + sender_.stream(0, bytes("efg")) + sender_.offer("d/y.", "") +
                 sender_.stream(0, bytes("dy")) + Sender::finish();
  EXPECT_EQ(run_session(script), OK);
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + zrinit() + rpos(0) + zrinit() + rpos(0) + zrinit() + zfin(), out_));
  EXPECT_EQ(modified("abcd"), 012345670);
  EXPECT_EQ(read_file("efgh"), "efg");
  EXPECT_GE(modified("efgh"), before);
  EXPECT_EQ(read_file("d_y"), "dy");
  EXPECT_GE(modified("d_y"), before);
}

// The subpackets carry the CRC of the header before them: CRC-16 after a
// ZBIN header, CRC-32 after a ZBIN32 one (the progress line says so); a
// subpacket with the other CRC fails and is asked for again.
TEST_F(ZmodemReceiver, SubpacketsCarryTheCrcOfTheirHeader) {
  const Bytes content = data_bytes(700, 6);
  struct Case {
    const char* name;
    bool crc32;       // the sender's headers
    bool wrong_once;  // the first frame's subpacket carries the other CRC
  } cases[] = {
      {.name = "CRC-16", .crc32 = false, .wrong_once = false},
      {.name = "CRC-32", .crc32 = true, .wrong_once = false},
      {.name = "CRC-32 data after ZBIN", .crc32 = false, .wrong_once = true},
      {.name = "CRC-16 data after ZBIN32", .crc32 = true, .wrong_once = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("crc");
    Verbose = 2;  // the progress line
    ProgressOnTerminal = true;
    Sender s{.crc32 = c.crc32};
    Sender other{.crc32 = !c.crc32};
    // The frame goes on after the refused subpacket: a CRC-32 reader that
    // takes four CRC bytes where two came takes them from what follows.
    Bytes wrong = c.wrong_once ? s.header(kZdata, 0) + other.sub(slice(content, 0, 100), kEndG) +
                                     other.sub(slice(content, 100, 200), kEndE)
                               : Bytes{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_session(s.offer("crc", "700 0 0") + wrong + s.stream(0, content) + Sender::finish()), OK);
    std::string messages = ::testing::internal::GetCapturedStderr();
    Bytes again = c.wrong_once ? rpos(0) : Bytes{};
    EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + again + zrinit() + zfin(), out_));
    EXPECT_TRUE(same_bytes(content, file("crc")));
    EXPECT_NE(messages.find("\rcrc: "), std::string::npos) << messages;
    EXPECT_NE(messages.find("/700 bytes ("), std::string::npos) << messages;
  }
}

// A sender asked by ZSINIT to escape every control character: the
// receiver announces the escaping from then on, and a control character
// that arrives unescaped is line noise, dropped from the data.
TEST_F(ZmodemReceiver, ControlCharactersUnescapedAreDroppedOnceAsked) {
  const Sender escaping{.escape_all = true};
  const Bytes content = data_bytes(300, 7);
  Bytes frame = escaping.data(0, {{content, kEndE}});
  const std::size_t data_at = escaping.header(kZdata, 0).size();
  frame.insert(frame.begin() + static_cast<long>(data_at + 40), 0x01);
  frame.insert(frame.begin() + static_cast<long>(data_at + 9), 0x0d);
  Bytes script = escaping.attention(kAttention, 0x40) + escaping.offer("esc", "300 0 0") + frame + escaping.eof(300) +
                 Sender::finish();
  EXPECT_EQ(run_session(script), OK);
  EXPECT_TRUE(same_bytes(zrinit() + kAttentionAck + rpos(0) + wire::hex_header(kZrinit, 0, 0, 0, 0x63) + zfin(), out_));
  EXPECT_TRUE(same_bytes(content, file("esc")));
}

// A name the receiver may not write is skipped with ZSKIP and the session
// goes on with the next file; in restricted mode it ends the session with
// the cancel sequence.
TEST_F(ZmodemReceiver, ForbiddenNameIsSkippedOrEndsARestrictedSession) {
  const std::string outside = dir_.path() + "-outside";
  const std::string up = "../" + outside.substr(outside.rfind('/') + 1) + "-up";
  const Bytes cancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
  struct Case {
    const char* name;
    std::string announced;
    int restricted;
  } cases[] = {
      {.name = "absolute", .announced = outside, .restricted = 0},
      {.name = "climbing", .announced = up, .restricted = 0},
      {.name = "climbing, restricted", .announced = up, .restricted = 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("next");
    receiver::RestrictedShell = c.restricted;
    Bytes script = sender_.offer(c.announced, "3 0 0") + sender_.offer("next", "3 0 0") +
                   sender_.stream(0, bytes("nxt")) + Sender::finish();
    ::testing::internal::CaptureStderr();
    int result = run_session(script);
    ::testing::internal::GetCapturedStderr();
    if (c.restricted != 0) {
      EXPECT_EQ(result, REFUSED);
      EXPECT_TRUE(same_bytes(zrinit() + cancel, out_));
    } else {
      EXPECT_EQ(result, OK);
      EXPECT_TRUE(same_bytes(zrinit() + zskip() + rpos(0) + zrinit() + zfin(), out_));
      EXPECT_EQ(read_file("next"), "nxt");
      EXPECT_EQ(receiver::ExitCode, 128) << "a file that did not arrive";
    }
    EXPECT_NE(access(c.announced.c_str(), F_OK), 0) << "nothing is written outside";
  }
}

// An offered file that cannot be taken for an error fails: the run's status
// is that of a failed transfer and its line says why, while the session goes
// on with the next file (ZSKIP in place of the ZRINIT).  The rules for an
// existing file skip one without failing.
int open_at_refusing_x(int dir, const char* name, int flags, mode_t mode) {
  if (std::string(name) == "x" && (flags & O_CREAT) != 0) {
    errno = receiver::OverwriteFiles != 0 ? EROFS : EACCES;
    return -1;
  }
  return openat(dir, name, flags, mode);
}

TEST_F(ZmodemReceiver, FileThatCannotBeTakenFailsTheRunAndTheNextArrives) {
  struct Case {
    const char* name;
    std::string announced;
    const char* there;      // what is at the name before: "" nothing, "file", "fifo"
    const char* directory;  // a regular file named so stands where a directory should
    int overwrite;          // -y
    int local;              // -p 7
    uint8_t management;     // the sender's ZF1
    bool refuse_x;          // the system refuses to create "x" (EACCES, EROFS with -y)
    const char* line;       // the summary line's outcome
    int status;
  } cases[] = {
      {"missing directory", "nodir/x", "", "", 0, 0, 0, false, "failed (No such file or directory)", 128},
      {"a file where a directory should be", "plain/x", "", "plain", 0, 0, 0, false, "failed (Not a directory)", 128},
      {"name too long for the file system", std::string(256, 'n'), "", "", 0, 0, 0, false,
       "failed (File name too long)", 128},
      {"directory without write permission", "x", "", "", 0, 0, 0, true, "failed (Permission denied)", 128},
      {"read-only file system", "x", "", "", 1, 0, 0, true, "failed (Read-only file system)", 128},
      {"a FIFO in its place, -y", "x", "fifo", "", 1, 0, 0, false, "failed (not a regular file)", 128},
      {"C1 control in the name",
       "a\xc2\x9b"
       "b",
       "", "", 0, 0, 0, false, "failed (file name with a control character)", 128},
      {"exists, no -y", "x", "file", "", 0, 0, 0, false, "skipped", 0},
      {"exists, -p over the sender's ZMCLOB", "x", "file", "", 0, 7, 4, false, "skipped", 0},
      {"exists, the sender's ZMNEW", "x", "file", "", 0, 0, 5, false, "skipped", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("next");
    std::remove("x");
    std::remove("plain");
    receiver::ExitCode = 0;
    receiver::OverwriteFiles = c.overwrite;
    receiver::LocalManagement = c.local;
    if (std::string(c.there) == "file") write_here("x", bytes("old"));
    if (std::string(c.there) == "fifo") {
      ASSERT_EQ(mkfifo("x", 0644), 0);
    }
    if (c.directory[0] != 0) write_here(c.directory, bytes("a file"));
    receiver::reset_output_calls();
    if (c.refuse_x) receiver::OutputSystem.open_at = open_at_refusing_x;
    Bytes script = sender_.offer(c.announced, "3 0 0", 0, c.management) + sender_.offer("next", "3 0 0") +
                   sender_.stream(0, bytes("nxt")) + Sender::finish();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_session(script), OK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same_bytes(zrinit() + zskip() + rpos(0) + zrinit() + zfin(), out_));
    EXPECT_EQ(read_file("next"), "nxt") << "the session goes on";
    EXPECT_EQ(receiver::ExitCode, c.status);
    EXPECT_NE(err.find(std::string(": ") + c.line + ", 0 bytes, "), std::string::npos) << err;
    if (std::string(c.there) == "file") {
      EXPECT_EQ(read_file("x"), "old");
    }
  }
  receiver::reset_output_calls();
}

}  // namespace
