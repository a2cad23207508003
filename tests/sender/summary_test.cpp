// SPDX-License-Identifier: MIT
// The sender's line at the end of each file, through the batch driver and
// on its own: sent, skipped or failed, never under -q, once per file.
#include "sender/summary.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "frame/vocabulary.h"
#include "sender/batch.h"
#include "sender/settings.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/xysend_player.h"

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
  const std::regex line("\r\nkj: ([^:]*): sent, ([0-9]+) bytes, [0-9]+\\.[0-9]{2} s(, [0-9]+ bytes/s)?\r\n");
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
  int quiet;
  const char* expected;  // the line up to the time; "" when there is none
};

TEST(SenderSummaryEnd, OutcomeFromTheResultAndNothingUnderQuiet) {
  const EndCase cases[] = {
      {.name = "sent", .result = OK, .quiet = 0, .expected = "\r\nkw: f: sent, 42 bytes, "},
      {.name = "skipped", .result = ZSKIP, .quiet = 0, .expected = "\r\nkw: f: skipped, 42 bytes, "},
      {.name = "failed", .result = ERROR, .quiet = 0, .expected = "\r\nkw: f: failed, 42 bytes, "},
      {.name = "quiet", .result = OK, .quiet = 1, .expected = ""},
  };
  const sender::FileStatus status = {
      .size = 42, .mtime = 0, .mtime_nanos = 0, .mode = 0100644, .directory = false, .regular = true, .device = 0, .inode = 0};
  for (const EndCase& c : cases) {
    sender::reset_sender_state();
    sender::QuietMode = c.quiet;
    testing::internal::CaptureStderr();
    sender::summary_begin();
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
      .size = 0, .mtime = 0, .mtime_nanos = 0, .mode = 0010600, .directory = false, .regular = false, .device = 0, .inode = 0};
  sender::summary_end("-", &pipe, OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("\r\nkw: standard input: sent, 384 bytes, ", 0), 0u) << err;
  sender::reset_sender_state();
}

}  // namespace
