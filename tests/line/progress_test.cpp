// SPDX-License-Identifier: MIT
// The progress line's text: what it shows with and without a total and a
// rate, the units, the time left, a name kept short and printable, within a
// terminal's width, and a buffer that cuts it without overrunning.
#include "line/progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The width of 0 passed below sets no limit, so only a fixed length cuts a name: its first 40
// characters stay and the rest goes without a mark. The tests with a width keep the end of the
// name instead. ESC and newline each come out as one '?'.
TEST(ProgressText, FieldsAsKnown) {
  struct Case {
    const char* name;
    const char* file;
    // A total of -1 is an unknown one and takes away the slash and the percentage, while 0 is a
    // real total and counts as 100% done. Bytes beyond the total are shown as the total, so 150 of
    // 100 gives 100/100 and 0:00 left.
    int64_t bytes, total;
    // The time left is the bytes still to come over the rate: 40000000 / 10000 = 4000 s, shown as
    // 1:06:40. A rate of 0 is known and is shown, but no time left can be worked out from it.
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
    std::size_t n = format_progress(text, sizeof text, c.file, c.bytes, c.total, c.rate, 0);
    EXPECT_EQ(std::string(text), c.expected);
    // The result is the length of the text without its closing NUL.
    EXPECT_EQ(n, std::string(c.expected).size());
  }
}

// Within a width the text fits, and a name too long for it keeps its end:
// the counts of the whole file with the widest rate and a time left below
// an hour leave the room for it, so that it stays the same through the file.
TEST(ProgressText, FitsTheWidthByTheEndOfTheName) {
  const std::string long_name = "a-rather-long-name-of-a-firmware-image-built-last-night-for-board-7.bin";
  struct Case {
    const char* name;
    std::string file;
    int64_t bytes, total;
    double rate;
    // With a total of 60000, ": 60000/60000 bytes (100%), 1023.9 KiB/s, 59:59 left" takes 52
    // columns, so at 79 the name gets 27, its "..." included, whatever the count and rate are now.
    // Without a total the room is 32 (ten digits, no percentage, no time left), which leaves the
    // name 47.
    std::size_t width;
    // On a narrow line a long name still gets 16 characters with its "...", and the time left goes
    // first, then the rate. "a.bin" with every field needs 51 columns, so at 50 it loses the time
    // left. Where even the name and counts are too long, the end of the text is cut: the 16
    // characters of "...r-board-7.bin" become "...r-board" at width 10.
    const char* expected;
  } cases[] = {
      {.name = "fits whole",
       .file = "report.txt",
       .bytes = 4194304,
       .total = 8388608,
       .rate = 1048576,
       .width = 79,
       .expected = "report.txt: 4194304/8388608 bytes (50%), 1.0 MiB/s, 0:04 left"},
      {.name = "a long name by its end",
       .file = long_name,
       .bytes = 4096,
       .total = 60000,
       .rate = 11000,
       .width = 79,
       .expected = "...st-night-for-board-7.bin: 4096/60000 bytes (6%), 10.7 KiB/s, 0:05 left"},
      {.name = "the same room before the rate is known",
       .file = long_name,
       .bytes = 0,
       .total = 60000,
       .rate = -1,
       .width = 79,
       .expected = "...st-night-for-board-7.bin: 0/60000 bytes (0%)"},
      {.name = "no total: room for ten digits",
       .file = long_name,
       .bytes = 4096,
       .total = -1,
       .rate = 11000,
       .width = 79,
       .expected = "...mware-image-built-last-night-for-board-7.bin: 4096 bytes, 10.7 KiB/s"},
      {.name = "narrow: the name keeps its least, the rate and the time left go",
       .file = long_name,
       .bytes = 4096,
       .total = 60000,
       .rate = 11000,
       .width = 40,
       .expected = "...r-board-7.bin: 4096/60000 bytes (6%)"},
      {.name = "a little narrower than all: the time left goes",
       .file = "a.bin",
       .bytes = 4096,
       .total = 60000,
       .rate = 11000,
       .width = 50,
       .expected = "a.bin: 4096/60000 bytes (6%), 10.7 KiB/s"},
      {.name = "narrower than the least of a name",
       .file = long_name,
       .bytes = 1,
       .total = -1,
       .rate = -1,
       .width = 10,
       .expected = "...r-board"},
      {.name = "a short name on a narrow terminal is not cut, the counts are",
       .file = "a.bin",
       .bytes = 4096,
       .total = 60000,
       .rate = 11000,
       .width = 20,
       .expected = "a.bin: 4096/60000 by"},
      {.name = "no character of several bytes is split",
       .file = "r\u00e9sum\u00e9-de-la-r\u00e9union-du-comit\u00e9-\u00e9t\u00e9\u00e9abcdefghijkl",
       .bytes = 10,
       .total = 100,
       .rate = -1,
       .width = 60,
       .expected = "...abcdefghijkl: 10/100 bytes (10%)"},
      {.name = "control characters in a cut name",
       .file = "\x1b[2J" + long_name + "\x1b[0m",
       .bytes = 1,
       .total = -1,
       .rate = -1,
       .width = 40,
       .expected = "...ard-7.bin?[0m: 1 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char text[512];
    std::size_t n = format_progress(text, sizeof text, c.file.c_str(), c.bytes, c.total, c.rate, c.width);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(n, std::string(c.expected).size());
    // The count is in bytes, so an accented letter uses two of the width. In the accented case 13
    // bytes remain after the "...", and the first of them would be the second byte of an accented
    // letter; it is dropped too, which leaves the 12 letters from 'a' to 'l'.
    EXPECT_LE(n, c.width);
  }
}

// Whatever the width and the name, the text fits both the width and the
// buffer, and never starts a character in its middle.
TEST(ProgressText, NeverWiderThanTheWidth) {
  // The accented name is 28 bytes long, with two-byte characters up to its ".bin", so as the width
  // grows the cut falls on both odd and even places among them.
  const char* names[] = {"a", "report.txt",
                         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9.bin",
                         "0123456789012345678901234567890123456789012345678901234567890123456789"};
  for (const char* name : names) {
    for (std::size_t width = 1; width < 140; ++width) {
      // With 24 the buffer is the tighter limit for the larger widths, and with 512 the width is
      // the limit throughout.
      for (std::size_t size : {std::size_t{24}, std::size_t{512}}) {
        SCOPED_TRACE(std::string(name) + " " + std::to_string(width) + " " + std::to_string(size));
        char text[512];
        std::size_t n = format_progress(text, size, name, 123456, 9876543, 1048576.0 * 3, width);
        EXPECT_LE(n, width);
        EXPECT_LT(n, size);
        EXPECT_EQ(n, std::strlen(text));
        // Only a text that begins with the cut mark has a cut name, and more than three bytes are
        // needed for text[3] to be part of it and not the closing NUL.
        if (n > 3 && std::string(text, 3) == "...") {
          // In UTF-8 every byte after the first of a character has 10 as its top two bits: for
          // 0xC3 0xA9 the mask gives 0xC0 for the lead byte and 0x80 for the one that follows.
          EXPECT_NE(static_cast<unsigned char>(text[3]) & 0xC0, 0x80) << "starts inside a character";
        }
      }
    }
  }
}

TEST(ProgressText, RateInTheLargestUnitItReaches) {
  // The unit is chosen by the rounded figure: 1023.97 would print as 1024.0 B/s, so it moves up to
  // 1.0 KiB/s, while 1023 stays in bytes. GiB/s is the last unit, so 5000 of them are not turned
  // into a larger one.
  struct Case {
    double rate;
    const char* expected;
  } cases[] = {{0, "0.0 B/s"},           {1023, "1023.0 B/s"},           {1023.97, "1.0 KiB/s"},
               {1024, "1.0 KiB/s"},      {11520, "11.2 KiB/s"},          {1048576, "1.0 MiB/s"},
               {50000000, "47.7 MiB/s"}, {3.0 * (1 << 30), "3.0 GiB/s"}, {5000.0 * (1 << 30), "5000.0 GiB/s"}};
  for (const Case& c : cases) {
    char text[32];
    EXPECT_EQ(format_rate(text, sizeof text, c.rate), std::strlen(c.expected));
    EXPECT_EQ(std::string(text), c.expected);
  }
  // Five bytes hold four characters and the NUL. The result is the 4 written, not the 10 that
  // "11.2 KiB/s" would need, so it differs from what snprintf returns.
  char small[5];
  EXPECT_EQ(format_rate(small, sizeof small, 11520), 4u);
  EXPECT_EQ(std::string(small), "11.2");
}

TEST(ProgressText, CutToTheBuffer) {
  // The whole text is 61 characters, so each of these sizes cuts it. Size 1 has room for the NUL
  // alone and must give an empty string and 0.
  for (std::size_t size : {1u, 2u, 5u, 12u, 30u}) {
    SCOPED_TRACE(size);
    char text[64];
    // The filler is a letter that the expected text does not contain, so a write past the given
    // size shows up at text[size]. The array is larger than the largest size, which keeps that
    // look within bounds.
    std::memset(text, 'z', sizeof text);
    std::size_t n = format_progress(text, size, "report.txt", 4194304, 8388608, 1048576, 0);
    const std::string whole = "report.txt: 4194304/8388608 bytes (50%), 1.0 MiB/s, 0:04 left";
    EXPECT_EQ(n, size - 1);
    EXPECT_EQ(std::string(text), whole.substr(0, size - 1));
    EXPECT_EQ(text[size], 'z') << "nothing beyond the buffer";
  }
}

}  // namespace
