// SPDX-License-Identifier: MIT
// The progress line of a file on standard error, the same for both programs:
// the name, the bytes so far and the total when it is known, a percentage,
// the rate over the last few seconds and the time left.
//
// Principles of operation: the programs call progress_show for every block
// or subpacket; it costs one clock read unless a sample or a line is due.
// On a terminal (ProgressOnTerminal) the line is rewritten in place at most
// every line_limits::kProgressIntervalMs, the first of a file at once and
// the one that reaches the total at once too, so that it ends at 100 %.  It
// fits the terminal's width as the terminal gives it at that moment, never
// its last column (a long name loses its start, as "..."), so it never wraps
// onto a second line.  While it is the terminal's current line
// (ProgressLineOpen) the line that ends the file (log_file_summary) takes
// its place, and other messages end it first (progress_line_break; the
// signal message its own way, line/diag.h): a terminal keeps one line per
// file.  Anywhere else (a log file, a pipe) a plain line goes out at most
// every line_limits::kProgressLogIntervalMs, the first once a file has taken
// that long, so that a log holds a few lines per file, not one per
// subpacket.  Nothing below Verbose kShowProgress.  The callers show it
// where the peer waits for nothing: before a wait for an answer or after one
// was sent.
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

// A message is about to be written: a progress line that is the terminal's
// current line is ended first, so that the message starts on a line of its
// own.  Nothing otherwise.
void progress_line_break();

// The text of the line, without the carriage return or a line end:
// "<name>: <bytes>/<total> bytes (<percent>%), <rate>, <m:ss> left", the
// rate as format_rate gives it, the time left as h:mm:ss from an hour; an
// unknown total leaves out "/<total>", the percentage and the time left, an
// unknown rate (`rate` negative) the rate and the time left.  Control
// characters in the name are shown as '?'.  With a `width` (a terminal's,
// in characters) the text takes at most `width` bytes: a name too long for
// what the counts may take in the course of the file (with the widest rate
// and time left of an hour at most, so that the name stays as it is from
// one line to the next) is shown as "..." and its end, in no fewer than
// line_limits::kProgressNameLeast bytes (a narrower width leaves out the
// time left, then the rate, then cuts the rest), never cut inside a
// character of several bytes.  Bytes count as
// columns, which no character of UTF-8 takes more of.  Without one (0) the
// name is cut to its first line_limits::kProgressName bytes.  Returns the
// length written, at most `size` - 1.
std::size_t format_progress(char* out, std::size_t size, const char* name, int64_t bytes, int64_t total, double rate,
                            std::size_t width);
// "<rate> <unit>/s" of `rate` bytes a second, with one decimal, in the
// largest of B, KiB, MiB and GiB that it reaches ("11.2 KiB/s").  Returns
// the length written, at most `size` - 1.
std::size_t format_rate(char* out, std::size_t size, double rate);
