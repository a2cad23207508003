// SPDX-License-Identifier: MIT
#include "line/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "line/diag.h"
#include "line/limits.h"
#include "line/line.h"
#include "line/port.h"
#include "line/state.h"

namespace {

using line_limits::kProgressSamples;

struct Sample {
  long long ms;   // line_clock_ms()
  int64_t bytes;  // the count shown then
};

// The line of the file in progress: when it last went out, and the samples
// its rate is measured over, oldest first from `first`.
struct Progress {
  long long shown_ms = -1;   // -1: none since the file started
  int64_t shown_bytes = -1;  // the count it showed
  long long started_ms = -1;
  Sample samples[kProgressSamples] = {};
  std::size_t first = 0;
  std::size_t count = 0;
};

Progress Line;  // of this program's file in progress

constexpr char kEllipsis[] = "...";
constexpr std::size_t kEllipsisLength = sizeof kEllipsis - 1;

// Takes a sample when the last is old enough; a count that went back (a
// repositioned transfer) measures afresh from there.
void take_sample(long long now, int64_t bytes) {
  if (Line.count > 0) {
    const Sample& last = Line.samples[(Line.first + Line.count - 1) % kProgressSamples];
    if (bytes < last.bytes)
      Line.count = 0;
    else if (now - last.ms < line_limits::kProgressSampleMs)
      return;
  }
  if (Line.count == kProgressSamples) {
    Line.first = (Line.first + 1) % kProgressSamples;
    --Line.count;
  }
  Line.samples[(Line.first + Line.count) % kProgressSamples] = {now, bytes};
  ++Line.count;
}

// Bytes a second since the oldest sample, or -1 while they span too little.
double rate_since_oldest(long long now, int64_t bytes) {
  if (Line.count == 0) return -1;
  const Sample& oldest = Line.samples[Line.first];
  if (now - oldest.ms < line_limits::kProgressSampleMs || bytes < oldest.bytes) return -1;
  return static_cast<double>(bytes - oldest.bytes) * 1000.0 / static_cast<double>(now - oldest.ms);
}

// On a terminal the line that reaches the total goes out at once, whatever
// the pace: the line then stays at 100 % until the file's own line comes.
bool line_due(long long now, int64_t bytes, int64_t total) {
  if (ProgressOnTerminal) {
    if (Line.shown_ms < 0 || now - Line.shown_ms >= line_limits::kProgressIntervalMs) return true;
    return total >= 0 && bytes >= total && Line.shown_bytes < total;
  }
  long long since = Line.shown_ms < 0 ? Line.started_ms : Line.shown_ms;
  return now - since >= line_limits::kProgressLogIntervalMs;
}

// The width the line may take on this terminal: all its columns but the
// last, where some terminals wrap.
std::size_t terminal_width() {
  int columns = port_stderr_columns();
  if (columns <= 0) columns = line_limits::kProgressColumns;
  return columns > 1 ? static_cast<std::size_t>(columns - 1) : 1;
}

int format_time_left(char* out, std::size_t size, double seconds) {
  long long s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return std::snprintf(out, size, ", %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
  return std::snprintf(out, size, ", %lld:%02lld left", s / 60, s % 60);
}

// What follows the name: ": <bytes>/<total> bytes (<percent>%)" and the
// rate and (`with_time_left`) the time left as they are known.  Returns the
// length written.
std::size_t format_counts(char* out, std::size_t size, int64_t bytes, int64_t total, double rate, bool with_time_left) {
  std::size_t n = 0;
  // Each piece is cut at the end of `out`; snprintf counts what it would
  // have written, so the length is kept below `size`.
  auto add = [&](int written) {
    if (written > 0) n += static_cast<std::size_t>(written);
    if (n >= size) n = size - 1;
  };
  if (total >= 0) {
    int64_t shown = bytes < total ? bytes : total;
    long long percent = total > 0 ? shown * 100 / total : 100;
    add(std::snprintf(out + n, size - n, ": %lld/%lld bytes (%lld%%)", static_cast<long long>(shown),
                      static_cast<long long>(total), percent));
  } else {
    add(std::snprintf(out + n, size - n, ": %lld bytes", static_cast<long long>(bytes)));
  }
  if (rate >= 0) {
    add(std::snprintf(out + n, size - n, ", "));
    n += format_rate(out + n, size - n, rate);
    if (with_time_left && total >= 0 && rate > 0) {
      add(format_time_left(out + n, size - n, static_cast<double>(total > bytes ? total - bytes : 0) / rate));
    }
  }
  return n;
}

// The room the counts may take in the course of the file: those of the
// whole file (without a total, of ten digits' worth) with the widest rate
// and, with a total, a time left of an hour at most.  The name is cut to
// what that leaves, so that it keeps its place from the first line of the
// file to the last.
std::size_t counts_room(int64_t bytes, int64_t total) {
  static constexpr char kWidestRate[] = ", 1023.9 MiB/s";
  static constexpr char kWidestTimeLeft[] = ", 59:59 left";
  static constexpr int64_t kTenDigits = 9999999999;
  char scratch[line_limits::kProgressText];
  std::size_t n = format_counts(scratch, sizeof scratch, total >= 0 ? total : std::max(bytes, kTenDigits), total, -1,
                                false);
  n += sizeof kWidestRate - 1;
  if (total >= 0) n += sizeof kWidestTimeLeft - 1;
  return n;
}

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many of the `count` bytes of `text` fit in `room`; with
// `whole_characters` a cut never splits a character of several bytes.
std::size_t fitting(const char* text, std::size_t count, std::size_t room, bool whole_characters) {
  if (count <= room) return count;
  std::size_t k = room;
  while (whole_characters && k > 0 && continues_character(text[k])) --k;
  return k;
}

}  // namespace

void progress_watch_stderr() { ProgressOnTerminal = port_stderr_is_terminal(); }

void progress_restart() {
  Line = Progress{};
  Line.started_ms = line_clock_ms();
}

std::size_t format_rate(char* out, std::size_t size, double rate) {
  if (size == 0) return 0;
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
  std::size_t unit = 0;
  // A value that would round to 1024.0 is shown in the next unit.
  while (rate >= 1023.95 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    rate /= 1024.0;
    ++unit;
  }
  int written = std::snprintf(out, size, "%.1f %s/s", rate, kUnits[unit]);
  if (written < 0) return 0;
  return static_cast<std::size_t>(written) < size ? static_cast<std::size_t>(written) : size - 1;
}

std::size_t format_progress(char* out, std::size_t size, const char* name, int64_t bytes, int64_t total, double rate,
                            std::size_t width) {
  if (size == 0) return 0;
  char counts[line_limits::kProgressText];
  std::size_t counts_length = format_counts(counts, sizeof counts, bytes, total, rate, true);
  std::size_t limit = width != 0 && width < size - 1 ? width : size - 1;  // bytes of text at most
  std::size_t length = std::strlen(name);
  // Too narrow for the name's least and all the counts: the time left goes,
  // then the rate, before a piece is cut.
  std::size_t least = std::min(length, line_limits::kProgressNameLeast);
  if (width != 0 && least + counts_length > limit) {
    counts_length = format_counts(counts, sizeof counts, bytes, total, rate, false);
  }
  if (width != 0 && least + counts_length > limit) {
    counts_length = format_counts(counts, sizeof counts, bytes, total, -1, false);
  }
  const char* shown = name;  // the part of the name that is shown
  bool start_cut = false;    // the name's start is left out, "..." in its place
  if (width == 0) {
    if (length > line_limits::kProgressName) length = line_limits::kProgressName;
  } else {
    std::size_t counts_most = std::max(counts_length, counts_room(bytes, total));
    std::size_t room = limit > counts_most ? limit - counts_most : 0;
    if (room < line_limits::kProgressNameLeast) room = line_limits::kProgressNameLeast;
    if (length > room) {
      shown = name + length - (room - kEllipsisLength);
      while (*shown != 0 && continues_character(*shown)) ++shown;
      length = std::strlen(shown);
      start_cut = true;
    }
  }
  std::size_t n = 0;
  if (start_cut) {
    std::size_t k = fitting(kEllipsis, kEllipsisLength, limit, false);
    std::memcpy(out, kEllipsis, k);
    n = k;
  }
  n += copy_shown_name(out + n, fitting(shown, length, limit - n, width != 0) + 1, shown);
  std::size_t k = fitting(counts, counts_length, limit - n, false);
  std::memcpy(out + n, counts, k);
  n += k;
  out[n] = 0;
  return n;
}

void progress_show(const char* name, int64_t bytes, int64_t total) {
  if (Verbose < kShowProgress) return;
  long long now = line_clock_ms();
  if (Line.started_ms < 0) Line.started_ms = now;
  take_sample(now, bytes);
  if (!line_due(now, bytes, total)) return;
  Line.shown_ms = now;
  Line.shown_bytes = bytes;
  char text[line_limits::kProgressText];
  double rate = rate_since_oldest(now, bytes);
  if (ProgressOnTerminal) {
    // The rest of the previous, longer line is cleared.
    (void)format_progress(text, sizeof text, name, bytes, total, rate, terminal_width());
    std::fprintf(stderr, "\r%s\033[K", text);
    ProgressLineOpen = 1;
  } else {
    (void)format_progress(text, sizeof text, name, bytes, total, rate, 0);
    std::fprintf(stderr, "%s\n", text);
  }
}

void progress_line_break() {
  if (ProgressLineOpen == 0) return;
  ProgressLineOpen = 0;
  std::fputs("\r\n", stderr);
}
