// SPDX-License-Identifier: MIT
#include "receiver/progress.h"

#include "line/progress.h"
#include "receiver/settings.h"

namespace receiver {

// Without the leading :: this would call itself without end.
void progress_restart() { ::progress_restart(); }

void show_zmodem_progress(int64_t position) {
  progress_show(OutputName, position, LengthAnnounced ? static_cast<int64_t>(RemainingLength) : -1);
}

void show_block_progress(int64_t written) {
  // Written plus still to come gives the full length: 1024 + 3072 = 4096.
  progress_show(OutputName, written, LengthAnnounced ? written + RemainingLength : -1);
}

}  // namespace receiver
