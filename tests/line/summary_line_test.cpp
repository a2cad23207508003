// SPDX-License-Identifier: MIT
// The line that ends each file: its fields, the rate only where the clock
// can say something, control characters kept off the console.
#include <gtest/gtest.h>

#include <string>

#include "line/diag.h"

namespace {

// Captures stderr around log_file_summary and compares the whole line, including the line break
// before it that separates it from a progress display left on the console. The table varies the
// time, the wish for a rate and the bytes in the name, since these decide which fields appear and
// how the name is shown.
struct SummaryCase {
  const char* name;
  const char* file;
  const char* outcome;
  // Needs 64 bits: the last row's 5000000000 is more than a 32-bit count can hold.
  uint64_t bytes;
  // Negative means the file was not timed, which drops the time and the rate even when a rate is
  // asked for.
  double seconds;
  // Asks for a rate but does not guarantee one: 115200 bytes in 10 s give 11520 bytes/s, while 3
  // bytes in 0.004 s print 0.00 s and no rate.
  bool with_rate;
  const char* expected;
};

TEST(FileSummary, OneLineOfItsOwnWithTheFields) {
  const SummaryCase cases[] = {
      {.name = "sent, with its rate",
       .file = "report.txt",
       .outcome = "sent",
       .bytes = 115200,
       .seconds = 10.0,
       .with_rate = true,
       .expected = "\r\nkw: report.txt: sent, 115200 bytes, 10.00 s, 11520 bytes/s\r\n"},
      {.name = "skipped: no rate asked for",
       .file = "a",
       .outcome = "skipped",
       .bytes = 7,
       .seconds = 0.5,
       .with_rate = false,
       .expected = "\r\nkw: a: skipped, 7 bytes, 0.50 s\r\n"},
      {.name = "never timed: neither time nor rate",
       .file = "a",
       .outcome = "skipped by the receiver",
       .bytes = 7,
       .seconds = -1,
       .with_rate = true,
       .expected = "\r\nkw: a: skipped by the receiver, 7 bytes\r\n"},
      {.name = "too quick to time: no rate",
       .file = "a",
       .outcome = "arrived",
       .bytes = 3,
       .seconds = 0.004,
       .with_rate = true,
       .expected = "\r\nkw: a: arrived, 3 bytes, 0.00 s\r\n"},
      {.name = "control characters shown as ?",
       .file = "a\x1b[2J\rb\x7f",
       .outcome = "failed",
       .bytes = 0,
       .seconds = 1.25,
       .with_rate = true,
       .expected = "\r\nkw: a?[2J?b?: failed, 0 bytes, 1.25 s, 0 bytes/s\r\n"},
      {.name = "beyond 4 GiB",
       .file = "big",
       .outcome = "sent",
       .bytes = 5000000000ull,
       .seconds = 100.0,
       .with_rate = true,
       .expected = "\r\nkw: big: sent, 5000000000 bytes, 100.00 s, 50000000 bytes/s\r\n"},
  };
  for (const SummaryCase& c : cases) {
    testing::internal::CaptureStderr();
    log_file_summary("kw", c.file, c.outcome, c.bytes, c.seconds, c.with_rate);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.name;
  }
}

}  // namespace
