// SPDX-License-Identifier: MIT
// Where the receiver's progress line (line/progress.h) takes its counts
// from: the offset of the ZMODEM data received, or the bytes of the
// XMODEM/YMODEM blocks written, against the announced length when there is
// one, under the name the output was opened with.  The callers show it
// after they have answered, never between the data and the answer the
// sender waits for.
#pragma once

#include <cstdint>

namespace receiver {

// A file starts.
void progress_restart();
// The line at `position`, the offset of the data received.
void show_zmodem_progress(int64_t position);
// The line after `written` bytes of blocks; the announced length still to
// come is RemainingLength.
void show_block_progress(int64_t written);

}  // namespace receiver
