// SPDX-License-Identifier: MIT
// Where the sender's progress line (line/progress.h) takes its counts from:
// the offset a ZMODEM subpacket ends at, or the XMODEM/YMODEM sectors
// acknowledged, against the size of the file when it is known.  The callers
// show it before the wait for an answer, never between the answer and what
// they send next.
#pragma once

#include <cstdint>

namespace sender {

// A file starts: `name` (kept, not copied: it lives while the file is sent)
// of `total` bytes, negative when not known (standard input, a pipe).
void progress_restart(const char* name, int64_t total);
// The line at `position`, the offset of the data sent so far.
void show_zmodem_progress(int64_t position);
// The line at SectorCount's bytes; at kShowDebug and up also
// "Sector %3d %2dk\n" for every block, as a debug line.
void show_block_progress();

}  // namespace sender
