// SPDX-License-Identifier: MIT
#include "receiver/progress.h"

#include <cstdio>

#include "frame/state.h"
#include "line/diag.h"
#include "line/state.h"

namespace receiver {
namespace {

ProgressPace Pace;  // of this program's progress line

}  // namespace

void progress_restart() { Pace = ProgressPace{}; }

void show_zmodem_progress(int64_t position) {
  if (Verbose < kShowProgress || !progress_due(&Pace)) return;
  std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(position), InCrc32 != 0 ? " CRC-32" : "");
}

void show_block_progress(int block) {
  if (Verbose >= kShowProgress && progress_due(&Pace)) show_block_number(block);
}

}  // namespace receiver
