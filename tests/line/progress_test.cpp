// SPDX-License-Identifier: MIT
// The progress line's text: what it shows with and without a total and a
// rate, the units, the time left, a name kept short and printable, and a
// buffer that cuts it without overrunning.
#include "line/progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Compares the text format_progress writes into a caller's buffer with exact strings, first with
// ample room and then with too little. The function gets all it shows as arguments, so the rows
// need no clock and no line. Fields that cannot be known are left out together with their
// separators, and the returned length is checked against the text each time.
TEST(ProgressText, FieldsAsKnown) {
  struct Case {
    const char* name;
    // Shown up to its first 40 characters; the escape and the newline in the control character row
    // each become one question mark.
    const char* file;
    // A negative total means unknown and drops the percentage and the time left. A total of 0
    // counts as 100%, which avoids dividing by it, and 150 bytes of 100 are shown as 100/100.
    int64_t bytes, total;
    // The time left is the remaining bytes over the rate: 40000000 / 10000 = 4000 s, shown as
    // 1:06:40. A rate of 0 is still printed, but without a time left.
    double rate;  // bytes per second, negative: not known yet
    const char* expected;
  } cases[] = {
      {.name = "total and rate",
       .file = "report.txt",
       .bytes = 4194304,
       .total = 8388608,
       .rate = 1048576,
       .expected = "report.txt: 4194304/8388608 bytes (50%), 1.0 MiB/s, 0:04 left"},
      {.name = "no rate yet", .file = "a", .bytes = 0, .total = 100, .rate = -1, .expected = "a: 0/100 bytes (0%)"},
      {.name = "no total: bytes and rate",
       .file = "-",
       .bytes = 5000,
       .total = -1,
       .rate = 11520,
       .expected = "-: 5000 bytes, 11.2 KiB/s"},
      {.name = "slow: bytes a second",
       .file = "a",
       .bytes = 10,
       .total = 100,
       .rate = 30,
       .expected = "a: 10/100 bytes (10%), 30.0 B/s, 0:03 left"},
      {.name = "an hour and more left",
       .file = "a",
       .bytes = 0,
       .total = 40000000,
       .rate = 10000,
       .expected = "a: 0/40000000 bytes (0%), 9.8 KiB/s, 1:06:40 left"},
      {.name = "more than announced",
       .file = "a",
       .bytes = 150,
       .total = 100,
       .rate = 50,
       .expected = "a: 100/100 bytes (100%), 50.0 B/s, 0:00 left"},
      {.name = "empty file", .file = "a", .bytes = 0, .total = 0, .rate = -1, .expected = "a: 0/0 bytes (100%)"},
      {.name = "stalled",
       .file = "a",
       .bytes = 50,
       .total = 100,
       .rate = 0,
       .expected = "a: 50/100 bytes (50%), 0.0 B/s"},
      {.name = "control characters",
       .file = "a\x1b[2Jb\n",
       .bytes = 1,
       .total = -1,
       .rate = -1,
       .expected = "a?[2Jb?: 1 bytes"},
      {.name = "a long name is cut",
       .file = "0123456789012345678901234567890123456789-and-more",
       .bytes = 1,
       .total = -1,
       .rate = -1,
       .expected = "0123456789012345678901234567890123456789: 1 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[160];
    std::size_t n = format_progress(text, sizeof text, c.file, c.bytes, c.total, c.rate);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(n, std::string(c.expected).size());
  }
}

TEST(ProgressText, CutToTheBuffer) {
  for (std::size_t size : {1u, 2u, 5u, 12u, 30u}) {
    SCOPED_TRACE(size);
    char text[64];
    std::memset(text, 'z', sizeof text);
    std::size_t n = format_progress(text, size, "report.txt", 4194304, 8388608, 1048576);
    const std::string whole = "report.txt: 4194304/8388608 bytes (50%), 1.0 MiB/s, 0:04 left";
    // The result counts the characters written without the terminating null, not the uncut length
    // as snprintf would: size 12 gives 11, "report.txt:", and size 1 an empty string.
    EXPECT_EQ(n, size - 1);
    EXPECT_EQ(std::string(text), whole.substr(0, size - 1));
    EXPECT_EQ(text[size], 'z') << "nothing beyond the buffer";
  }
}

}  // namespace
