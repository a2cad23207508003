// SPDX-License-Identifier: MIT
#include "line/diag.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/text.h"
#include "line/limits.h"
#include "line/state.h"

namespace {

std::string stderr_of(void (*action)()) {
  testing::internal::CaptureStderr();
  action();
  return testing::internal::GetCapturedStderr();
}

TEST(Diagnostics, VerbosityGatesEachLogger) {
  struct Case {
    int verbose;
    const char* expected;
  } cases[] = {
      {.verbose = 0, .expected = ""},
      {.verbose = 1, .expected = "Retry 3: Sync Error\n#"},
      {.verbose = 2, .expected = "Retry 3: Sync Error\n#011 "},
      {.verbose = 3, .expected = "debug 7\nRetry 3: Sync Error\n#011 "},
  };
  for (const Case& c : cases) {
    reset_line_state();
    Verbose = c.verbose;
    RetryCount = 3;
    std::string out = stderr_of([] {
      log_verbose("debug %d", 7);
      log_retry("Sync Error");
      echo_char('#' | 0x100);
      show_block_number(11);
    });
    EXPECT_EQ(out, c.expected) << "Verbose " << c.verbose;
  }
  reset_line_state();
}

TEST(Diagnostics, BlockNumbersReturnToLineStartEveryTenth) {
  reset_line_state();
  Verbose = 2;
  std::string out = stderr_of([] {
    show_block_number(9);
    show_block_number(10);
    show_block_number(11);
    show_block_number(-1);
    show_block_number(0);
  });
  EXPECT_EQ(out, "009 010\r011 -01 000\r");
  reset_line_state();
}

// Every name a message shows, a local one or one from the far end: each
// byte outside printable ASCII as '?', whatever a terminal would make of it
// (a C0 control, DEL, a C1 control raw or in UTF-8, other UTF-8 or
// Latin-1), cut to fit.
TEST(Diagnostics, ShownNamesHoldOnlyPrintableAscii) {
  struct Case {
    const char* name;
    const char* raw;
    std::size_t size;
    const char* shown;
  } cases[] = {
      {"plain", "report.txt", 64, "report.txt"},
      {"ESC, CR, LF, BS, TAB, DEL", "a\x1b[2J\r\n\b\t\x7f", 64, "a?[2J?????"},
      {"raw CSI 0x9b",
       "a\x9b"
       "2Jb",
       64, "a?2Jb"},
      {"CSI in UTF-8",
       "a\xc2\x9b"
       "2Jb",
       64, "a??2Jb"},
      {"UTF-8 text", "caf\xc3\xa9", 64, "caf??"},
      {"Latin-1 text", "caf\xe9", 64, "caf?"},
      {"cut to fit", "abcdef", 4, "abc"},
      {"no room", "abcdef", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    EXPECT_EQ(copy_shown_name(out, c.size, c.raw), std::strlen(c.shown));
    EXPECT_STREQ(out, c.shown);
    if (c.size == sizeof out) {
      EXPECT_STREQ(shown_name(c.raw).text, c.shown);
    }
  }
  const std::string long_name(2 * line_limits::kShownName, 'n');
  EXPECT_EQ(std::strlen(shown_name(long_name.c_str()).text), line_limits::kShownName - 1);
}

TEST(Text, DecimalAsTheLibraryReadsIt) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"100", 100},
      {"  -7x", -7},
      {"+12", 12},
      {"x", 0},
      {"", 0},
      {"99999999999999", 2147483647},
      {"-99999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(Text, FindSubstring) {
  EXPECT_EQ(find_substring("", "x"), nullptr);
  EXPECT_EQ(find_substring("", ""), nullptr);
  const char* text = "/bin/rksh";
  EXPECT_EQ(find_substring(text, ""), text);
  EXPECT_EQ(find_substring(text, "rksh"), text + 5);
  const char* restricted = "/usr/local/bin/rsh";
  EXPECT_EQ(find_substring(restricted, "rsh"), restricted + 15);
  EXPECT_EQ(find_substring("/bin/bash", "rsh"), nullptr);
}

}  // namespace

namespace {

// The handler a program installs for its ending signals: its own status.
[[noreturn]] void end_by_signal(int n) { _exit(128 + n); }

struct OutcomeCase {
  const char* name;
  int signal;
  bool ignored_at_start;  // the program was started with the signal ignored
  bool kept;              // keep_outcome was called before the signal
  int status;             // the child's exit status
};

// In a child: the handlers installed, perhaps the outcome kept (status 3),
// then the signal; a child that lives through it ends with 9.
int status_after(const OutcomeCase& c) {
  pid_t pid = fork();
  if (pid == 0) {
    if (c.ignored_at_start) signal(c.signal, SIG_IGN);
    install_signal_handlers(end_by_signal);
    if (c.kept) keep_outcome(3);
    raise(c.signal);
    _exit(9);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Once the outcome is kept, an ending signal ends the program with it; before,
// with the signal's own status; a signal ignored from the start stays so.
TEST(Diagnostics, AnEndingSignalAfterTheOutcomeKeepsIt) {
  const OutcomeCase cases[] = {
      {"termination before", SIGTERM, false, false, 128 + SIGTERM},
      {"termination after", SIGTERM, false, true, 3},
      {"hang-up after", SIGHUP, false, true, 3},
      {"broken pipe after", SIGPIPE, false, true, 3},
      {"quit after", SIGQUIT, false, true, 3},
      {"interrupt after", SIGINT, false, true, 3},
      {"interrupt ignored from the start, after", SIGINT, true, true, 9},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_after(c), c.status);
  }
}
