// SPDX-License-Identifier: MIT
// Diagnostics: everything goes to standard error (the log file once one is
// open), gated by Verbose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "line/limits.h"

// What each level of Verbose shows.  A level shows its own lines and those of
// every level below it; each v option adds one, -q sets kQuiet.
constexpr int kQuiet = 0;          // only what is never gated
constexpr int kShowRetries = 1;    // retry and error lines, echoed characters
constexpr int kShowProgress = 2;   // progress lines: the level without options
constexpr int kShowDebug = 3;      // debug lines (log_verbose)
constexpr int kShowHexDigits = 9;  // every hex digit of a header, as it goes or comes

// The formatted text and a line end, from kShowDebug.
void log_verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Retry %d: " with RetryCount, the text and a line end, from kShowRetries.
void log_retry(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with `count` in the place of RetryCount, for a loop that keeps
// its own count.
void log_retry_at(int count, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The character itself (low 8 bits), when Verbose is not kQuiet; handed to
// EchoSink instead when one is set (line/state.h).
void echo_char(int c);
// "%03d" and a space, or a carriage return after multiples of ten; from
// kShowProgress.
void show_block_number(int block);

// `name` as a message shows it, into `out` of `size` bytes (NUL-terminated,
// cut to fit): every byte outside printable ASCII as '?'.  Neither a file
// name here nor one the far end announces can drive the terminal that way:
// not with a C0 control or DEL, not with a C1 control (0x9b starts an escape
// sequence), raw or encoded in UTF-8, and not with a byte sequence that a
// terminal's decoder would put together into one.  Every name a message
// shows goes through here.  Returns the length written.
std::size_t copy_shown_name(char* out, std::size_t size, const char* name);
// The same as a value, for a message's arguments: shown_name(name).text
// lives until the end of the statement.  Cut at kShownName - 1 bytes.
struct ShownName {
  char text[line_limits::kShownName];
};
ShownName shown_name(const char* name);

// The line that ends a file, on standard error:
// "\r\n<progname>: <name>: <outcome>, <bytes> bytes, <seconds> s" (two
// decimals) and, when `with_rate` and the file took a hundredth of a second
// or more, ", <rate>" (the payload rate as line/progress.h's format_rate
// gives it, "11.2 KiB/s"), then "\r\n".  A negative `seconds` (the file
// was never timed) leaves out the time and the rate.  It starts on a line
// of its own after other text; while a progress line is the terminal's
// current line (ProgressLineOpen) it takes that line's place instead,
// starting "\r\033[K" rather than "\r\n".  It leaves the cursor at the
// start of a fresh line.  The name is shown as copy_shown_name shows it.
void log_file_summary(const char* progname, const char* name, const char* outcome, uint64_t bytes, double seconds,
                      bool with_rate);

// Points standard error, unbuffered, at the end of the log file `name`:
// created when missing, appended to when it is a regular file with one
// link; never through a symbolic link, never a FIFO, a device or a
// directory, and the open never waits.  Otherwise, or on a failure, prints
// "Can't open log file %s\n" on standard output and returns false.
[[nodiscard]] bool open_log_file(const char* name);

// Installs `handler` for SIGHUP, SIGINT, SIGQUIT, SIGPIPE and SIGTERM, each
// with all five held while it runs; one the program was started with
// ignored stays ignored.  SIGXFSZ is ignored, so that a write beyond the
// file-size limit fails (EFBIG) instead of ending the program.
void install_signal_handlers(void (*handler)(int));

// The outcome is decided (`status`) and the program is only closing the line
// and ending: from now on an ending signal (SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
// SIGTERM; one that is ignored stays so) ends it at once with `status`, the
// line's settings put back, nothing more sent or written.  A network helper
// that ends its child with SIGTERM as soon as the child closed the line must
// not turn a transfer that succeeded into one that failed.
void keep_outcome(int status);

// The interrupt signal's disposition during a ZMODEM session: ignored, or
// routed to `handler`, which then runs only inside the line's waits (where
// it ends the wait) and never in the middle of other work.
// Async-signal-safe.
void ignore_interrupt();
void route_interrupt(void (*handler)(int));

// Async-signal-safe: "<progname>: caught signal <number>; exiting" and
// `end` on standard error.  On a terminal (ProgressOnTerminal) a progress
// line that is still the current line is ended first, and the message ends
// its line with "\r\n" whatever `end` is.
void write_caught_signal(const char* progname, int number, const char* end);
// Async-signal-safe end of the program from a signal handler: the line's
// settings are put back, then _exit(status).
[[noreturn]] void exit_from_signal(int status);
