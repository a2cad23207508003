// SPDX-License-Identifier: MIT
// The sender's progress line on standard error: the offset a ZMODEM
// subpacket starts at, or the count of XMODEM/YMODEM sectors.  It goes out at
// the pace of line/diag.h's progress_due (a few times a second, the first of
// a file at once), so that neither the console nor the log is written for
// every subpacket; the callers show it before the wait for an answer, never
// between the answer and what they send next.
#pragma once

#include <cstdint>

namespace sender {

// The next progress line goes out when it is asked for: a file starts.
void progress_restart();
// "\r%7ld ZMODEM%s    " with `position` and " CRC-32" while frames carry
// CRC-32, at Verbose kShowProgress and up, when due.
void show_zmodem_progress(int64_t position);
// "\rSector %3d %2dk " with SectorCount, at kShowProgress, when due; at
// kShowDebug and up "Sector %3d %2dk\n" for every block, as a debug line.
void show_block_progress();

}  // namespace sender
