// SPDX-License-Identifier: MIT
// The line that ends each file: its fields, the rate only where the clock
// can say something, control characters kept off the console; on a
// terminal, in the place of the file's progress line, which other messages
// and the signal's end first.
#include <gtest/gtest.h>

#include <string>

#include "line/diag.h"
#include "line/progress.h"
#include "line/state.h"

namespace {

struct SummaryCase {
  const char* name;
  const char* file;
  const char* outcome;
  uint64_t bytes;
  // A negative time means the file was never timed: both the time and the rate are then left out,
  // even when with_rate is set.
  double seconds;
  // This asks for a rate but does not force one: 3 bytes in 0.004 s show the time as 0.00 s and no
  // rate. Zero bytes over 1.25 s do give one, 0.0 B/s.
  bool with_rate;
  const char* expected;
};

// No progress line is open here, so each summary starts with its own CR LF to leave whatever the
// cursor's line holds. The rate is bytes over seconds in the units of format_rate: 115200 / 10 =
// 11520, shown as 11.2 KiB/s. The case of 5000000000 bytes needs a count wider than 32 bits.
TEST(FileSummary, OneLineOfItsOwnWithTheFields) {
  const SummaryCase cases[] = {
      {.name = "sent, with its rate",
       .file = "report.txt",
       .outcome = "sent",
       .bytes = 115200,
       .seconds = 10.0,
       .with_rate = true,
       .expected = "\r\nkw: report.txt: sent, 115200 bytes, 10.00 s, 11.2 KiB/s\r\n"},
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
       .expected = "\r\nkw: a?[2J?b?: failed, 0 bytes, 1.25 s, 0.0 B/s\r\n"},
      {.name = "beyond 4 GiB",
       .file = "big",
       .outcome = "sent",
       .bytes = 5000000000ull,
       .seconds = 100.0,
       .with_rate = true,
       .expected = "\r\nkw: big: sent, 5000000000 bytes, 100.00 s, 47.7 MiB/s\r\n"},
  };
  reset_line_state();
  for (const SummaryCase& c : cases) {
    testing::internal::CaptureStderr();
    log_file_summary("kw", c.file, c.outcome, c.bytes, c.seconds, c.with_rate);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected) << c.name;
  }
}

// Standard error taken for a terminal (its width unknown: 80 columns), a
// progress line at a time.
class OnATerminal : public ::testing::Test {
 protected:
  // The capture sends standard error to a file, so the terminal flag has to be set by hand for the
  // terminal's form of the output to appear.
  void SetUp() override {
    reset_line_state();
    Verbose = kShowProgress;
    ProgressOnTerminal = true;
  }
  // The settings are globals, so they are reset here to keep this fixture's terminal mode out of
  // the tests that follow.
  void TearDown() override { reset_line_state(); }
  // Draws one progress line at half of 100 bytes and leaves the cursor on it. The restart comes
  // first so that each call begins a file's progress anew.
  static void progress(const char* name) {
    progress_restart();
    progress_show(name, 50, 100);
  }
};

// With a progress line open, the summary starts with CR and ESC [K, which go back to the first
// column and erase the line, so no line feed comes between them. The second summary finds none
// open and starts with CR LF, as it does off a terminal.
TEST_F(OnATerminal, TheFilesLineTakesTheProgressLinesPlace) {
  testing::internal::CaptureStderr();
  progress("a.bin");
  log_file_summary("kw", "a.bin", "sent", 100, 0.5, true);
  log_file_summary("kw", "b.bin", "skipped", 7, -1, false);  // no progress line before it
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\ra.bin: 50/100 bytes (50%)\x1b[K"
            "\r\x1b[Kkw: a.bin: sent, 100 bytes, 0.50 s, 200.0 B/s\r\n"
            "\r\nkw: b.bin: skipped, 7 bytes\r\n");
  EXPECT_EQ(ProgressLineOpen, 0);
}

TEST_F(OnATerminal, AMessageEndsTheProgressLineFirst) {
  // log_retry prints this count but does not raise it, so both messages say 3.
  RetryCount = 3;
  testing::internal::CaptureStderr();
  progress("a.bin");
  log_retry("Sync Error");
  log_retry("Sync Error");  // the progress line is ended already
  progress("a.bin");
  // Only the first of the two breaks writes CR LF. Ending the line clears its open state, so a
  // repeated call adds no blank line.
  progress_line_break();
  progress_line_break();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\ra.bin: 50/100 bytes (50%)\x1b[K\r\nRetry 3: Sync Error\nRetry 3: Sync Error\n"
            "\ra.bin: 50/100 bytes (50%)\x1b[K\r\n");
}

// The signal's message (written as a signal handler writes, past stdio).
TEST_F(OnATerminal, TheSignalsMessageEndsTheProgressLineAndItsOwn) {
  // On a terminal the message ends in CR LF whichever end the program gives, "" or "\n"; elsewhere
  // that end is written as it stands. A CR LF goes in front only when a progress line is open.
  struct Case {
    const char* name;
    bool terminal;
    bool progress_line;
    const char* progname;
    int signal;
    const char* end;  // as the program gives it
    const char* expected;
  } cases[] = {
      {.name = "after a progress line",
       .terminal = true,
       .progress_line = true,
       .progname = "gj",
       .signal = 15,
       .end = "",
       .expected = "\r\ngj: caught signal 15; exiting\r\n"},
      {.name = "on a fresh line",
       .terminal = true,
       .progress_line = false,
       .progname = "kj",
       .signal = 2,
       .end = "\n",
       .expected = "kj: caught signal 2; exiting\r\n"},
      {.name = "no terminal, the sender's",
       .terminal = false,
       .progress_line = false,
       .progname = "kw",
       .signal = 2,
       .end = "\n",
       .expected = "kw: caught signal 2; exiting\n"},
      {.name = "no terminal, the receiver's",
       .terminal = false,
       .progress_line = false,
       .progname = "gf",
       .signal = -1,
       .end = "",
       .expected = "gf: caught signal -1; exiting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressOnTerminal = c.terminal;
    // The flag is set directly, without drawing a line, so the captured text holds nothing but
    // what write_caught_signal wrote.
    ProgressLineOpen = c.progress_line ? 1 : 0;
    // The capture works on the descriptor itself, so it also catches output that does not pass
    // through stdio.
    testing::internal::CaptureStderr();
    write_caught_signal(c.progname, c.signal, c.end);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    // The flag must be down after the message in each case, or a later break would end the same
    // progress line a second time.
    EXPECT_EQ(ProgressLineOpen, 0);
  }
}

}  // namespace
