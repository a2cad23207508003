// SPDX-License-Identifier: MIT
#include "sender/progress.h"

#include <cstdio>

#include "frame/state.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/block_state.h"
#include "sender/limits.h"

namespace sender {
namespace {

long long LastShown = -1;  // line_clock_ms() of the last progress line; -1: none yet this file

// One clock read (no system call): is a line due?
bool due() {
  long long now = line_clock_ms();
  if (LastShown >= 0 && now - LastShown < sender_limits::kProgressInterval) return false;
  LastShown = now;
  return true;
}

}  // namespace

void progress_restart() { LastShown = -1; }

void show_zmodem_progress(int64_t position) {
  if (Verbose < kShowProgress || !due()) return;
  std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(position), OutCrc32 ? " CRC-32" : "");
}

void show_block_progress() {
  if (Verbose >= kShowDebug) {
    std::fprintf(stderr, "Sector %3d %2dk\n", SectorCount, SectorCount / 8);
  } else if (Verbose >= kShowProgress && due()) {
    std::fprintf(stderr, "\rSector %3d %2dk ", SectorCount, SectorCount / 8);
  }
}

}  // namespace sender
