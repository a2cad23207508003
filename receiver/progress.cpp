// SPDX-License-Identifier: MIT
#include "receiver/progress.h"

#include <cstdio>

#include "frame/state.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/limits.h"

namespace receiver {
namespace {

long long LastShown = -1;  // line_clock_ms() of the last progress; -1: none yet this file

// One clock read (no system call): is the progress due?
bool due() {
  long long now = line_clock_ms();
  if (LastShown >= 0 && now - LastShown < receiver_limits::kProgressInterval) return false;
  LastShown = now;
  return true;
}

}  // namespace

void progress_restart() { LastShown = -1; }

void show_zmodem_progress(int64_t position) {
  if (Verbose < kShowProgress || !due()) return;
  std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(position), InCrc32 != 0 ? " CRC-32" : "");
}

void show_block_progress(int block) {
  if (Verbose >= kShowProgress && due()) show_block_number(block);
}

}  // namespace receiver
