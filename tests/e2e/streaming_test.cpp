// SPDX-License-Identifier: MIT
// kw streaming (-S) to gw over a null-modem with delay: the data goes
// without stopping (the line trace shows no ZCRCW but the offers' and -l's).
// Streaming over a faulty delayed line, and an interrupt in the middle of
// the stream, are rows of e2e/zmodem_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using namespace harness;

std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// ZDLE 'k' and ZDLE 'j' are the ZCRCW and ZCRCQ end codes, and nothing else:
// the bytes an escape could make of them ('+' and '*') are never escaped.
const std::string kZcrcw("\x18k", 2), kZcrcq("\x18j", 2);

// Over 50 ms each way the data streams: a ZCRCQ every 16 KiB asks for a ZACK
// without stopping, and the only ZCRCW are the offers' (and one every -l
// bytes, which is how a user asks for stop and wait).
TEST(Streaming, DelayedLineStreamsWithoutStopping_Slow) {
  struct Case {
    const char* name;
    std::vector<std::string> sender;
    std::size_t size;   // of the first file
    std::size_t zcrcw;  // in the sender's bytes, beside the three offers'
    std::size_t zcrcq;  // at least
  } cases[] = {
      {.name = "-S", .sender = {"-S"}, .size = 200000, .zcrcw = 0, .zcrcq = 200000 / 16384},
      {.name = "-S -l 1024", .sender = {"-S", "-l", "1024"}, .size = 20000, .zcrcw = 20000 / 1024 + 1, .zcrcq = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir(), trace = make_temp_dir() + "/trace";
    std::vector<SentFile> files = make_files(from, {c.size, 0, 1025}, 900);
    std::vector<std::string> sender = {"-t", "50", "-B", "1000000"};
    sender.insert(sender.end(), c.sender.begin(), c.sender.end());
    Outcome o = transfer({"-b", "1000000", "-q", "256", "-l", "50", "-T", trace},
                         {.program = "kw", .args = with_files(sender, files), .dir = from},
                         {.program = "gw", .args = {"-t", "50", "-B", "1000000"}, .dir = to}, 60000);
    ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
    ASSERT_EQ(o.sender.status, 0) << o.sender.err;
    expect_arrived(to, files);
    // The sender is on the cable's end B.
    const std::string sent = read_file(trace + ".ba");
    EXPECT_EQ(count_of(sent, kZcrcw), 3 + c.zcrcw);
    EXPECT_GE(count_of(sent, kZcrcq), c.zcrcq);
  }
}

}  // namespace
