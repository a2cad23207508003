// SPDX-License-Identifier: MIT
#include "line/progress.h"

#include <cstdio>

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
  long long shown_ms = -1;  // -1: none since the file started
  long long started_ms = -1;
  Sample samples[kProgressSamples] = {};
  std::size_t first = 0;
  std::size_t count = 0;
};

Progress Line;  // of this program's file in progress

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

bool line_due(long long now) {
  if (ProgressOnTerminal) return Line.shown_ms < 0 || now - Line.shown_ms >= line_limits::kProgressIntervalMs;
  long long since = Line.shown_ms < 0 ? Line.started_ms : Line.shown_ms;
  return now - since >= line_limits::kProgressLogIntervalMs;
}

// "%.1f" of `value` in the largest of B, KiB, MiB, GiB it reaches.
int format_rate(char* out, std::size_t size, double value) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024.0;
    ++unit;
  }
  return std::snprintf(out, size, ", %.1f %s/s", value, kUnits[unit]);
}

int format_time_left(char* out, std::size_t size, double seconds) {
  long long s = static_cast<long long>(seconds + 0.5);
  if (s >= 3600) return std::snprintf(out, size, ", %lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
  return std::snprintf(out, size, ", %lld:%02lld left", s / 60, s % 60);
}

}  // namespace

void progress_watch_stderr() { ProgressOnTerminal = port_stderr_is_terminal(); }

void progress_restart() {
  Line = Progress{};
  Line.started_ms = line_clock_ms();
}

std::size_t format_progress(char* out, std::size_t size, const char* name, int64_t bytes, int64_t total, double rate) {
  if (size == 0) return 0;
  std::size_t n = copy_shown_name(out, size < line_limits::kProgressName + 1 ? size : line_limits::kProgressName + 1,
                                  name);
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
    add(format_rate(out + n, size - n, rate));
    if (total >= 0 && rate > 0) {
      add(format_time_left(out + n, size - n, static_cast<double>(total > bytes ? total - bytes : 0) / rate));
    }
  }
  return n;
}

void progress_show(const char* name, int64_t bytes, int64_t total) {
  if (Verbose < kShowProgress) return;
  long long now = line_clock_ms();
  if (Line.started_ms < 0) Line.started_ms = now;
  take_sample(now, bytes);
  if (!line_due(now)) return;
  Line.shown_ms = now;
  char text[line_limits::kProgressText];
  (void)format_progress(text, sizeof text, name, bytes, total, rate_since_oldest(now, bytes));
  // On a terminal the rest of the previous, longer line is cleared.
  if (ProgressOnTerminal) {
    std::fprintf(stderr, "\r%s\033[K", text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
}
