// SPDX-License-Identifier: MIT
#include "sender/progress.h"

#include <cstdio>

#include "frame/state.h"
#include "line/diag.h"
#include "line/state.h"
#include "sender/block_state.h"

namespace sender {
namespace {

ProgressPace Pace;  // of this program's progress line

}  // namespace

void progress_restart() { Pace = ProgressPace{}; }

void show_zmodem_progress(int64_t position) {
  if (Verbose < kShowProgress || !progress_due(&Pace)) return;
  std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(position), OutCrc32 ? " CRC-32" : "");
}

void show_block_progress() {
  if (Verbose >= kShowDebug) {
    std::fprintf(stderr, "Sector %3d %2dk\n", SectorCount, SectorCount / 8);
  } else if (Verbose >= kShowProgress && progress_due(&Pace)) {
    std::fprintf(stderr, "\rSector %3d %2dk ", SectorCount, SectorCount / 8);
  }
}

}  // namespace sender
