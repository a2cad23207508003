// SPDX-License-Identifier: MIT
// The sender's line at the end of each file, through the batch driver and
// on its own: sent (whole, or the rest of a resumed file), skipped or
// refused by the receiver, or failed, never under -q (but under -r), once
// per file; its time counts from the receiver's answer to the offer.
#include "sender/summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "sender/batch.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/xysend_player.h"
#include "tests/sender/zmodem_fixture.h"

namespace {

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using SenderSummary = SenderOnPty;

TEST_F(SenderSummary, EachFileOfABatchEndsWithItsLine) {
  std::string a = make_file("a.txt", "first file\n");
  std::string missing = dir_ + "/missing";
  std::string c = make_file("c.bin", std::string(3000, 'c'));
  char* names[] = {a.data(), missing.data(), c.data()};
  sender::Progname = "kj";
  start([&] { return sender::send_batch(3, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  ASSERT_EQ(finish(), OK);
  ASSERT_EQ(files.size(), 2u);
  const std::regex line(
      "\r\nkj: ([^:]*): sent, ([0-9]+) bytes, [0-9]+\\.[0-9]{2} s(, [0-9]+\\.[0-9] (B|KiB|MiB|GiB)/s)?\r\n");
  std::vector<std::string> sent;
  for (std::sregex_iterator it(err_.begin(), err_.end(), line), end; it != end; ++it) {
    sent.push_back((*it)[1].str() + " " + (*it)[2].str());
  }
  EXPECT_EQ(sent, (std::vector<std::string>{a + " 11", c + " 3000"})) << err_;
  EXPECT_NE(err_.find("\r\nkj: cannot open " + missing + ": No such file or directory\r\n"), std::string::npos) << err_;
}

struct EndCase {
  const char* name;
  int result;
  bool answered;         // the receiver answered the offer: the clock ran
  int quiet;             // 1: -q; 2: -r, quiet too, but for these lines
  const char* expected;  // the line up to the time, or whole when it has none; "" when there is none
  // What got through: with ZMODEM the bytes confirmed (-1: none said), or
  // the 128-byte blocks acknowledged.
  bool zmodem = false;
  int64_t confirmed = -1;
  int sectors = 0;
  Refusal refusal = Refusal::None;  // the reason the receiver's ZSKIP gave
  int64_t resumed = 0;              // where the receiver took the file up
};

TEST(SenderSummaryEnd, OutcomeFromTheResultAndNothingUnderQuiet) {
  const EndCase cases[] = {
      {.name = "sent", .result = OK, .answered = true, .quiet = 0, .expected = "\r\nkw: f: sent, 4200 bytes, "},
      {.name = "sent, ZMODEM: its size",
       .result = OK,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: sent, 4200 bytes, ",
       .zmodem = true,
       .confirmed = 1024},
      {.name = "skipped",
       .result = ZSKIP,
       .answered = false,
       .quiet = 0,
       .expected = "\r\nkw: f: skipped by the receiver, 4200 bytes\r\n"},
      {.name = "failed, nothing confirmed",
       .result = ERROR,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: failed, 0 bytes, "},
      {.name = "failed, ZMODEM: the bytes confirmed",
       .result = ERROR,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: failed, 2048 bytes, ",
       .zmodem = true,
       .confirmed = 2048},
      {.name = "failed, ZMODEM: never more than the file",
       .result = ERROR,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: failed, 4200 bytes, ",
       .zmodem = true,
       .confirmed = 9000},
      {.name = "failed, YMODEM: the blocks acknowledged",
       .result = ERROR,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: failed, 2048 bytes, ",
       .sectors = 16},
      {.name = "failed, never answered",
       .result = ERROR,
       .answered = false,
       .quiet = 0,
       .expected = "\r\nkw: f: failed, 0 bytes\r\n"},
      {.name = "quiet", .result = OK, .answered = true, .quiet = 1, .expected = ""},
      {.name = "refused, with the receiver's reason",
       .result = ZSKIP,
       .answered = false,
       .quiet = 0,
       .expected = "\r\nkw: f: refused by the receiver (its name may not be written there), 0 bytes\r\n",
       .zmodem = true,
       .refusal = Refusal::Name},
      {.name = "given up by the receiver in the data, with its reason",
       .result = ZSKIP,
       .answered = true,
       .quiet = 0,
       .expected = "\r\nkw: f: failed at the receiver (no space left there), 3072 bytes, ",
       .zmodem = true,
       .confirmed = 3072,
       .refusal = Refusal::NoSpace},
      {.name = "-r: refused, the copy there differs",
       .result = ZSKIP,
       .answered = false,
       .quiet = 2,
       .expected = "\r\nkw: f: refused by the receiver (its copy differs), 0 bytes\r\n",
       .zmodem = true,
       .refusal = Refusal::CopyDiffers},
      {.name = "-r: resumed",
       .result = OK,
       .answered = true,
       .quiet = 2,
       .expected = "\r\nkw: f: resumed at 1000, sent the rest, 3200 bytes, ",
       .zmodem = true,
       .resumed = 1000},
      {.name = "-r: sent whole",
       .result = OK,
       .answered = true,
       .quiet = 2,
       .expected = "\r\nkw: f: sent whole, 4200 bytes, ",
       .zmodem = true},
  };
  const sender::FileStatus status = {
      .size = 4200,
      .mtime = 0,
      .mtime_nanos = 0,
      .mode = 0100644,
      .directory = false,
      .regular = true,
      .device = 0,
      .inode = 0};
  for (const EndCase& c : cases) {
    sender::reset_sender_state();
    sender::QuietMode = c.quiet != 0;
    sender::QuietAsked = c.quiet == 1;
    if (c.quiet == 2) sender::ConvOption = ZCRESUM;
    sender::ReceiverRefusal = c.refusal;
    ZmodemSeen = c.zmodem;
    testing::internal::CaptureStderr();
    sender::summary_answered();    // no file under way: the clock stays
    sender::summary_confirmed(7);  // nor a count
    sender::summary_begin();
    if (c.answered) sender::summary_answered();
    if (c.resumed > 0) sender::summary_resumed(c.resumed);
    if (c.confirmed >= 0) sender::summary_confirmed(c.confirmed);
    sender::SectorCount = c.sectors;
    sender::summary_end("f", &status, c.result);
    sender::summary_end("f", &status, ERROR);  // a second end writes nothing
    std::string err = testing::internal::GetCapturedStderr();
    if (*c.expected == 0) {
      EXPECT_EQ(err, "") << c.name;
    } else {
      EXPECT_EQ(err.rfind(c.expected, 0), 0u) << c.name << ": " << err;
      EXPECT_EQ(count_of(err, "\r\nkw: "), 1) << c.name;
      EXPECT_EQ(err.substr(err.size() - 2), "\r\n") << c.name;
    }
  }
  testing::internal::CaptureStderr();
  sender::summary_end("f", &status, OK);  // no file under way
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  sender::reset_sender_state();
}

TEST(SenderSummaryEnd, StandardInputIsNamedSo) {
  sender::reset_sender_state();
  testing::internal::CaptureStderr();
  sender::summary_begin();
  sender::SectorCount = 3;  // a pipe has no size: what the blocks carried counts
  const sender::FileStatus pipe = {
      .size = 0,
      .mtime = 0,
      .mtime_nanos = 0,
      .mode = 0010600,
      .directory = false,
      .regular = false,
      .device = 0,
      .inode = 0};
  sender::summary_end("-", &pipe, OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "\r\nkw: standard input: sent, 384 bytes\r\n");
  sender::reset_sender_state();
}

using ZSenderSummary = ZSender;

// The time on the sender's line, and every line of the run it is in.
std::vector<double> seconds_of(const std::string& err, std::string* lines) {
  static const std::regex line(
      "\r\nk[wjf]: [^\r]*: (sent|skipped by the receiver|failed), [0-9]+ bytes(, ([0-9]+\\.[0-9]{2}) s)?[^\r]*\r\n");
  std::vector<double> seconds;
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
    *lines += it->str();
    seconds.push_back((*it)[3].matched ? std::atof((*it)[3].str().c_str()) : -1);
  }
  return seconds;
}

// A file the receiver declines is called so on the sender's side, without a
// time (no data was timed); the batch goes on with the next one.
TEST_F(ZSenderSummary, FileTheReceiverSkippedIsCalledSo) {
  std::string a = make_file("a.txt", "kept");
  std::string b = make_file("b.txt", "second file");
  char* names[] = {a.data(), b.data()};
  run([&] { return sender::send_batch(2, names); });
  zrinit();
  zwire::Header offer = header();
  ASSERT_EQ(offer.type, ZFILE);
  (void)subpacket(offer.format);
  answer(ZSKIP);
  ASSERT_TRUE(receive(0).complete);
  ASSERT_EQ(header().type, ZFIN);
  answer(ZFIN);
  ASSERT_EQ(finish(), OK) << err_;
  std::string lines;
  std::vector<double> seconds = seconds_of(err_, &lines);
  ASSERT_EQ(seconds.size(), 2u) << err_;
  EXPECT_EQ(lines.rfind("\r\nkw: " + a + ": skipped by the receiver, 4 bytes\r\n", 0), 0u) << lines;
  EXPECT_NE(lines.find("\r\nkw: " + b + ": sent, 11 bytes, "), std::string::npos) << lines;
  EXPECT_GE(seconds[1], 0) << lines;
}

// A file that fails part way says how much of it the receiver confirmed:
// here the first ZCRCW's ZACK, not what was sent after it, nor the size.
TEST_F(ZSenderSummary, FailedFileGivesTheBytesTheReceiverConfirmed) {
  std::string path = make_file("part.bin", std::string(3000, 'p'));
  char* names[] = {path.data()};
  run([&] { return sender::send_batch(1, names); });
  zrinit(CANFDX | CANOVIO | CANFC32, 1024);
  Received r = receive(0, [&](const Event& e) {
    if (e.eof || e.end != ZCRCW || e.pos < 2048) return Reply::Default;
    write_all(master(), Bytes(5, 0x18));  // cancelled: the ZACK of 2048 never comes
    return Reply::Done;
  });
  EXPECT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(finish(), ERROR);
  EXPECT_NE(err_.find("\r\nkw: " + path + ": failed, 1024 bytes, "), std::string::npos) << err_;
}

enum class Protocol { Zmodem, Ymodem, Xmodem };

// A receiver started late, and slow to answer the offer: neither wait is the
// file's time.  Each row waits kLate before the receiver's first byte and
// (ZMODEM, YMODEM) as long again before it answers the offer; the file itself
// takes milliseconds, so a time of half kLate or more counts a wait.
TEST_F(ZSenderSummary, TimeStartsWhenTheReceiverAnswers_Slow) {
  constexpr auto kLate = std::chrono::milliseconds(600);
  const struct {
    const char* name;
    Protocol protocol;
  } cases[] = {{"ZMODEM", Protocol::Zmodem}, {"YMODEM", Protocol::Ymodem}, {"XMODEM", Protocol::Xmodem}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ReadTimeout = 30;  // the late answers come within it
    sender::XmodemMode = c.protocol == Protocol::Xmodem ? 1 : 0;
    std::string path = make_file("late.bin", std::string(3000, 'L'));
    char* names[] = {path.data()};
    auto begun = std::chrono::steady_clock::now();
    run([&] { return sender::send_batch(1, names); });
    std::this_thread::sleep_for(kLate);
    switch (c.protocol) {
      case Protocol::Zmodem: {
        zrinit();
        zwire::Header offer = header();
        ASSERT_EQ(offer.type, ZFILE);
        (void)subpacket(offer.format);
        std::this_thread::sleep_for(kLate);
        answer_at(ZRPOS, 0);
        zwire::Header h = header();
        for (uint32_t pos = h.pos(); h.good() && h.type == ZDATA; h = header()) {
          for (zwire::Subpacket s = subpacket(h.format); s.good(); s = subpacket(h.format)) {
            pos += static_cast<uint32_t>(s.data.size());
            if (s.end == ZCRCW) answer_at(ZACK, pos);
            if (s.end == ZCRCE || s.end == ZCRCW) break;
          }
        }
        ASSERT_EQ(h.type, ZEOF);
        zrinit();
        ASSERT_EQ(header().type, ZFIN);
        answer(ZFIN);
        break;
      }
      case Protocol::Ymodem: {
        player::send(master(), {'C'});
        ASSERT_EQ(player::read_block(master(), true).number, 0);
        std::this_thread::sleep_for(kLate);
        player::send(master(), {player::kAck, 'C'});
        player::ReceivedFile file;
        ASSERT_TRUE(player::receive_data(master(), true, &file));
        player::send(master(), {'C'});
        ASSERT_EQ(player::read_block(master(), true).number, 0);  // the end of the batch
        player::send(master(), {player::kAck});
        break;
      }
      case Protocol::Xmodem: {
        player::send(master(), {player::kNak});
        player::ReceivedFile file;
        ASSERT_TRUE(player::receive_data(master(), false, &file));
        break;
      }
    }
    ASSERT_EQ(finish(), OK) << err_;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    std::string lines;
    std::vector<double> seconds = seconds_of(err_, &lines);
    ASSERT_EQ(seconds.size(), 1u) << err_;
    EXPECT_NE(lines.find(": sent, 3000 bytes, "), std::string::npos) << lines;
    EXPECT_GE(seconds[0], 0) << lines;
    EXPECT_LT(seconds[0], std::chrono::duration<double>(kLate).count() / 2) << lines;
    EXPECT_GE(waited, std::chrono::duration<double>(kLate).count()) << "the receiver was late";
  }
}

}  // namespace
