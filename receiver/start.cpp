// SPDX-License-Identifier: MIT
#include "receiver/start.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/restricted.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/progress.h"
#include "line/state.h"
#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/limits.h"
#include "receiver/options.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "receiver/signal.h"
#include "receiver/summary.h"
#include "receiver/zreceive.h"

namespace receiver {
namespace {

void read_environment() {
  if (is_restricted_shell(std::getenv("SHELL"))) RestrictedShell = true;
}

// After a failed transfer: the file under way is counted as failed, the
// sender cancelled, an output left open closed (and, in restricted mode,
// removed).  Returns ERROR.
int abandon_transfer() {
  summary_end(FileEnd::Failed);
  send_cancel();
  // Under -D nothing was written: there is no partial file.
  bool remove = RestrictedShell && !DiscardOutput;
  if (close_abandoned_output(remove) && remove) {
    std::fprintf(stderr, "\r\n%s: %s removed.\r\n", Progname, shown_name(OutputName).text);
  }
  return ERROR;
}

// A restricted-mode refusal ends the program as a signal would, with -1 for
// the signal: the sender's attention string once a ZMODEM header was seen,
// the cancel sequence, the line as it is.  Returns the status, 127.
int end_refused() {
  summary_end(FileEnd::Failed);
  if (ZmodemSeen && AttentionString[0] != 0) send_attention(AttentionString);
  send_cancel();
  write_caught_signal(Progname, -1, "");
  drain_input();
  return 128 - 1;
}

int receive_batch() {
  UseCrc16 = true;
  if (!QuietMode) {
    std::fprintf(stderr, "%s ready. To begin transfer, type \"%s file ...\" to your modem program\r\n\n", Progname,
                 YmodemOnly ? "kj" : "kw");
  }
  switch (zmodem_handshake()) {
    case ZCOMPL: return OK;
    case ZFILE: {
      int result = receive_files();
      if (result == REFUSED) return REFUSED;
      return result == OK ? OK : abandon_transfer();
    }
    case NO_ZMODEM: break;
    default: return abandon_transfer();
  }
  for (;;) {
    if (receive_info_block(BlockBuffer) != OK) return abandon_transfer();
    if (BlockBuffer[0] == 0) return OK;
    int result = process_file_info(BlockBuffer, BlockLength);
    if (result == REFUSED) return REFUSED;
    if (result != OK) return abandon_transfer();
    if (receive_file_blocks() != OK) return abandon_transfer();
  }
}

}  // namespace

int receive_transfer(int file_count, const char* file_name) {
  if (BatchMode || file_count == 0) return receive_batch();
  reset_file_state();
  if (std::snprintf(OutputName, sizeof OutputName, "%s", file_name) >= static_cast<int>(sizeof OutputName)) {
    std::fprintf(stderr, "\r\n%s: file name too long\r\n", Progname);
    return ERROR;
  }
  if (check_path(OutputName, false) != OK) return REFUSED;
  std::fprintf(stderr, "\n%s: ready to receive %s\r\n", Progname, shown_name(OutputName).text);
  int opened = open_output(OutputName);  // says why it failed
  if (opened != OK) return opened;
  summary_begin(OutputName);
  return receive_file_blocks() == OK ? OK : abandon_transfer();
}

int gw_main(int argc, char** argv) {
  reset_receiver_state();
  ReadTimeout = 100;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  read_environment();
  const char* argv0 = argc > 0 ? argv[0] : "";
  parse_invocation_name(argv0);
  const char* file_name = nullptr;
  int file_count = 0;
  ParseResult parsed = parse_arguments(argc, argv, &file_name, &file_count);
  keep_messages_off_line();
  switch (parsed) {
    case ParseResult::Usage: return print_usage();
    case ParseResult::Help: return print_help();
    case ParseResult::Version: return print_version();
    case ParseResult::Run: break;
  }
  if (Verbose != kQuiet) {
    if (!open_log_file("gwlog")) return 128;
    std::fprintf(stderr, "argv[0]=%s Progname=%s\n", shown_name(argv0).text, Progname);
  }
  if (!QuietMode && Verbose == kQuiet) Verbose = kShowProgress;
  progress_watch_stderr();
  log_verbose("%s %s\n", Progname, kVersion);
  if (OutputDirectory != nullptr && !output_directory_opens()) {
    std::fprintf(stderr, "%s: cannot receive into %s: %s\n", Progname, shown_name(OutputDirectory).text,
                 std::strerror(OutputErrno));
    return 128;
  }
  install_signal_handlers(on_signal);
  if (open_line() != OK) {
    // Nothing could pass: no ready text, no waits.
    report_open_failure(Progname);
    return 128;
  }
  int result = receive_transfer(file_count, file_name);
  if (result == REFUSED) return end_refused();
  if (result != OK) {
    ExitCode = 128;
    if (LineLost) report_lost_line(Progname);  // and the cancel goes nowhere
    send_cancel();
  }
  if (ExitCode != 0 && !ZmodemSeen) send_cancel();
  // What the sender still had on its way when the session ended early is
  // read away here, not left for the shell or the session after.
  if (result != OK) drain_input();
  keep_outcome(ExitCode);
  close_line();
  return ExitCode;
}

}  // namespace receiver
