// SPDX-License-Identifier: MIT
#include "sender/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/restricted.h"
#include "common/text.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/progress.h"
#include "line/state.h"
#include "line/transparency.h"
#include "sender/batch.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/options.h"
#include "sender/settings.h"
#include "sender/signal.h"
#include "sender/zcommand.h"
#include "sender/zsession.h"

namespace sender {

namespace {

void read_environment() {
  const char* nulls = std::getenv("ZNULLS");
  if (nulls != nullptr && *nulls != 0) LeadingNulls = parse_decimal(nulls);
  // A few hundred NULs give a slow modem its time; more would only flood the line.
  if (LeadingNulls > sender_limits::kMaxLeadingNulls) LeadingNulls = sender_limits::kMaxLeadingNulls;
  if (is_restricted_shell(std::getenv("SHELL"))) RestrictedShell = true;
}

// A line that cannot be opened ends the program at once: nothing could pass.
// false after the reason is shown.
bool open_the_line() {
  if (open_line() == OK) return true;
  report_open_failure(Progname);
  return false;
}

// -TT: both passes of the transparency test, then status 0.
int run_transparency_test() {
  install_signal_handlers(on_signal);
  if (!open_the_line()) return 128;
  transparency_test(1);
  transparency_test(2);
  flush_output();
  return 0;
}

}  // namespace

int kw_main(int argc, char** argv) {
  reset_sender_state();
  read_environment();
  parse_invocation_name(argc > 0 ? argv[0] : "");
  ReadTimeout = sender_limits::kReadTimeout;
  if (argc < 2) return print_usage();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ParseResult parsed = parse_arguments(argc, argv);
  keep_messages_off_line();
  switch (parsed) {
    case ParseResult::Usage: return print_usage();
    case ParseResult::Help: return print_help();
    case ParseResult::Version: return print_version();
    case ParseResult::TransparencyTest: return run_transparency_test();
    case ParseResult::Run: break;
  }
  if (Verbose != kQuiet && !open_log_file("kwlog")) return 128;
  if (!QuietMode && Verbose == kQuiet) Verbose = kShowProgress;
  progress_watch_stderr();
  log_verbose("%s %s\n", Progname, kVersion);
  install_signal_handlers(on_signal);
  if (!open_the_line()) return 128;
  if (XmodemMode == 0) {
    if (!YmodemMode) {
      send_byte('g');
      send_byte('w');
      send_byte('\r');
    }
    countem(FileCount, FileList);
    if (!YmodemMode) {
      std::memset(OutHeader, 0, sizeof OutHeader);
      if (CommandMode) OutHeader[ZF0] = ZCOMMAND;
      zshhdr(ZRQINIT, OutHeader);
    }
  }
  flush_output();
  int result = OK;
  if (CommandMode) {
    result = get_receiver_init();
    if (result == OK) result = send_command(CommandText, std::strlen(CommandText) + 1, CommandOrigin::User);
  } else {
    result = send_batch(FileCount, FileList);
  }
  // The interrupt test's status, the line as it is.
  if (result == INTERRUPT_TEST_OVER) return ExitCode;
  if (result != OK) {
    ExitCode = 128;
    if (LineLost) report_lost_line(Progname);  // and the cancel goes nowhere
    send_cancel();
  }
  // A failed run ends with the line as it is (the exit puts its settings
  // back); a good one closes it.
  int status = ExitCode | (OpenFailures != 0 ? 1 : 0);
  keep_outcome(status);
  if (status == 0) close_line();
  return status;
}

}  // namespace sender
