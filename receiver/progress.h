// SPDX-License-Identifier: MIT
// The receiver's progress on standard error: the offset of the ZMODEM data
// received, or the XMODEM/YMODEM block numbers.  It goes out at the pace of
// line/diag.h's progress_due (a few times a second, the first of a file at
// once), so that neither the console nor the log is written for every
// subpacket or block; the callers show it after they have answered, never
// between the data and the answer the sender waits for.
#pragma once

#include <cstdint>

namespace receiver {

// The next progress goes out when it is asked for: a file starts.
void progress_restart();
// "\r%7ld ZMODEM%s    " with `position` and " CRC-32" after a ZBIN32
// header, at Verbose kShowProgress and up, when due.
void show_zmodem_progress(int64_t position);
// show_block_number (line/diag.h) of `block`, when due.
void show_block_progress(int block);

}  // namespace receiver
