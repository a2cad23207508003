// SPDX-License-Identifier: MIT
#include "line/diag.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "line/limits.h"
#include "line/line.h"
#include "line/port.h"
#include "line/progress.h"
#include "line/state.h"

void log_verbose(const char* format, ...) {
  if (Verbose < kShowDebug) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

namespace {

// The signals that end the program: a hang-up (the terminal or the session
// closing), an interrupt, a quit, a broken pipe, a termination.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

void write_retry(int count, const char* format, va_list args) {
  progress_line_break();
  std::fprintf(stderr, "Retry %d: ", count);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

}  // namespace

void log_retry(const char* format, ...) {
  if (Verbose < kShowRetries) return;
  va_list args;
  va_start(args, format);
  write_retry(RetryCount, format, args);
  va_end(args);
}

void log_retry_at(int count, const char* format, ...) {
  if (Verbose < kShowRetries) return;
  va_list args;
  va_start(args, format);
  write_retry(count, format, args);
  va_end(args);
}

void echo_char(int c) {
  if (EchoSink != nullptr) {
    EchoSink(c);
    return;
  }
  if (Verbose != kQuiet) std::fputc(c & 0xff, stderr);
}

void show_block_number(int block) {
  if (Verbose >= kShowProgress) std::fprintf(stderr, "%03d%c", block, block % 10 != 0 ? ' ' : '\r');
}

std::size_t copy_shown_name(char* out, std::size_t size, const char* name) {
  if (size == 0) return 0;
  std::size_t n = 0;
  for (; *name != 0 && n + 1 < size; ++name) {
    unsigned char c = static_cast<unsigned char>(*name);
    out[n++] = c < 0x20 || c > 0x7e ? '?' : static_cast<char>(c);
  }
  out[n] = 0;
  return n;
}

ShownName shown_name(const char* name) {
  ShownName shown;
  (void)copy_shown_name(shown.text, sizeof shown.text, name);
  return shown;
}

void log_file_summary(const char* progname, const char* name, const char* outcome, uint64_t bytes, double seconds,
                      bool with_rate) {
  char shown[256];
  (void)copy_shown_name(shown, sizeof shown, name);
  // On a terminal the line takes the place of the file's progress line,
  // cleared first (a line that filled the last column would lose its last
  // character to a clear after it); anywhere else, or after other text, it
  // starts on a line of its own.
  std::fputs(ProgressLineOpen != 0 ? "\r\033[K" : "\r\n", stderr);
  ProgressLineOpen = 0;
  std::fprintf(stderr, "%s: %s: %s, %llu bytes", progname, shown, outcome, static_cast<unsigned long long>(bytes));
  if (seconds >= 0) std::fprintf(stderr, ", %.2f s", seconds);
  // Below a hundredth of a second the clock says more about the start-up
  // than about the line.
  if (with_rate && seconds >= 0.01) {
    char rate[32];
    (void)format_rate(rate, sizeof rate, static_cast<double>(bytes) / seconds);
    std::fprintf(stderr, ", %s", rate);
  }
  std::fputs("\r\n", stderr);
}

namespace {

// A log file that only appends to a file of the user's own: a regular file
// with no other name, reached without a symbolic link.  Whoever else can
// write in the directory could otherwise plant "gwlog" as a link to a file
// elsewhere and have the far end's file names appended to it, or as a FIFO
// that holds the open for ever.  Returns the descriptor, close-on-exec, or
// -1.
int open_own_log(const char* name) {
  struct stat st;
  // Nothing but a regular file is opened at all: an open of a device may
  // have effects of its own.
  if (lstat(name, &st) == 0 && !S_ISREG(st.st_mode)) return -1;
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  // The name may have changed between the look and the open.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || fcntl(fd, F_SETFL, O_WRONLY | O_APPEND) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool open_log_file(const char* name) {
  int fd = open_own_log(name);
  std::fflush(stderr);
  // Standard error becomes the log: commands the program runs write their
  // own messages there too, as they would to any standard error.
  bool moved = fd == STDERR_FILENO ? fcntl(fd, F_SETFD, 0) == 0 : fd >= 0 && dup2(fd, STDERR_FILENO) >= 0;
  if (fd >= 0 && fd != STDERR_FILENO) close(fd);
  if (!moved) {
    std::printf("Can't open log file %s\n", name);
    std::fflush(stdout);
    return false;
  }
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  return true;
}

void install_signal_handlers(void (*handler)(int)) {
  // A hang-up (the terminal or the session closing), a quit, a broken pipe
  // (a helper line whose other end went away), an interrupt and a
  // termination all end the program through the handler: cancel sent,
  // the line put back, status 128 + n.
  const auto& kEndings = kEndingSignals;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  // While the handler runs, the others wait: the handler ends the program,
  // and a second one must not start over in the middle of it.
  sigemptyset(&action.sa_mask);
  for (int n : kEndings) sigaddset(&action.sa_mask, n);
  for (int n : kEndings) {
    // A signal the program was started with ignored (nohup, a shell's trap)
    // stays ignored.
    struct sigaction previous;
    sigaction(n, &action, &previous);
    if (previous.sa_handler == SIG_IGN) sigaction(n, &previous, nullptr);
  }
  // A file-size limit (ulimit -f, a login's or a service's limit) would end
  // the program unseen, in the middle of a write: ignored, the write fails
  // with EFBIG and takes the path of a full disk, with its message, the
  // cancel, and the output given up as after any failed write.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

volatile sig_atomic_t KeptStatus = 0;  // the status keep_outcome holds

void end_with_outcome(int) { exit_from_signal(KeptStatus); }

}  // namespace

void keep_outcome(int status) {
  KeptStatus = status;
  install_signal_handlers(end_with_outcome);
  // A signal held back while the interrupt was routed comes in now, and
  // ends the program with the outcome too.
  sigset_t endings;
  sigemptyset(&endings);
  for (int n : kEndingSignals) sigaddset(&endings, n);
  pthread_sigmask(SIG_UNBLOCK, &endings, nullptr);
}

namespace {

void set_interrupt(void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

void ignore_interrupt() {
  // Ignored first: an interrupt held back meanwhile is discarded, not
  // delivered once it is let in again.  (From a handler the mask comes back
  // as it was when the handler returns; the program's own call after it
  // lets the signal in.)
  set_interrupt(SIG_IGN);
  InterruptRouted = 0;
  port_route_interrupt(false);
}

void route_interrupt(void (*handler)(int)) {
  port_route_interrupt(true);
  InterruptRouted = 1;
  set_interrupt(handler);
}

namespace {

// Async-signal-safe pieces of a message: text, a decimal number.
struct SignalText {
  char text[160];
  std::size_t length = 0;

  void add(const char* piece) {
    for (; *piece != 0 && length < sizeof text; ++piece) text[length++] = *piece;
  }
  void add(int number) {
    char digits[16];
    int n = 0;
    unsigned value = number < 0 ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    if (number < 0) digits[n++] = '-';
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

}  // namespace

void write_caught_signal(const char* progname, int number, const char* end) {
  SignalText message;
  // A terminal shows the message on a line of its own and ends it, and a
  // terminal in raw mode (a terminal program's) needs the carriage return.
  if (ProgressOnTerminal && ProgressLineOpen != 0) message.add("\r\n");
  message.add(progname);
  message.add(": caught signal ");
  message.add(number);
  message.add("; exiting");
  message.add(ProgressOnTerminal ? "\r\n" : end);
  ProgressLineOpen = 0;
  ssize_t ignored = write(STDERR_FILENO, message.text, message.length);
  (void)ignored;
}

void exit_from_signal(int status) {
  port_restore_from_signal();
  _exit(status);
}
