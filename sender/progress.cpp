// SPDX-License-Identifier: MIT
#include "sender/progress.h"

#include <cstdio>

#include "line/diag.h"
#include "line/progress.h"
#include "line/state.h"
#include "sender/block_state.h"

namespace sender {
namespace {

const char* Name = "";  // of the file being sent
int64_t Total = -1;     // its bytes; -1: not known

}  // namespace

void progress_restart(const char* name, int64_t total) {
  Name = name;
  Total = total;
  ::progress_restart();
}

void show_zmodem_progress(int64_t position) { progress_show(Name, position, Total); }

void show_block_progress() {
  if (Verbose >= kShowDebug) std::fprintf(stderr, "Sector %3d %2dk\n", SectorCount, SectorCount / 8);
  progress_show(Name, static_cast<int64_t>(SectorCount) * 128, Total);
}

}  // namespace sender
