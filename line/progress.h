// SPDX-License-Identifier: MIT
// The progress line of a file on standard error, the same for both programs:
// the name, the bytes so far and the total when it is known, a percentage,
// the rate over the last few seconds and the time left.
//
// Principles of operation: the programs call progress_show for every block
// or subpacket; it costs one clock read unless a sample or a line is due.
// On a terminal (ProgressOnTerminal) the line is rewritten in place at most
// every line_limits::kProgressIntervalMs, the first of a file at once; a
// line that ends a file (log_file_summary) starts on a fresh line after it.
// Anywhere else (a log file, a pipe) a plain line goes out at most every
// line_limits::kProgressLogIntervalMs, the first once a file has taken that
// long, so that a log holds a few lines per file, not one per subpacket.
// Nothing below Verbose kShowProgress.  The callers show it where the peer
// waits for nothing: before a wait for an answer or after one was sent.
#pragma once

#include <cstddef>
#include <cstdint>

// Looks once whether standard error is a terminal, after it has found its
// place (a log file, or away from the line in helper mode).
void progress_watch_stderr();
// A file starts: the first line goes out at once (on a terminal), the rate
// is measured afresh.
void progress_restart();
// The progress line of `name` with `bytes` of `total` (negative: not known),
// when due.
void progress_show(const char* name, int64_t bytes, int64_t total);

// The text of the line, without the carriage return or a line end:
// "<name>: <bytes>/<total> bytes (<percent>%), <rate>/s, <m:ss> left", the
// rate in B, KiB or MiB with a decimal, the time left as h:mm:ss from an
// hour; an unknown total leaves out "/<total>", the percentage and the time
// left, an unknown rate (`rate` negative) the rate and the time left.
// Control characters in the name are shown as '?', and a long name is cut
// to line_limits::kProgressName characters.  Returns the length written,
// at most `size` - 1.
std::size_t format_progress(char* out, std::size_t size, const char* name, int64_t bytes, int64_t total, double rate);
