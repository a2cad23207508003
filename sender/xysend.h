// SPDX-License-Identifier: MIT
// XMODEM/YMODEM sending: the wait for the receiver, block 0 with the file
// information, the data blocks of one file with their acknowledgement rules,
// EOT.  The block format is in frame/block_format.h, the state these
// exchanges keep in sender/block_state.h.
//
// A terse name the protocols fix: wctx sends a file's data blocks.
#pragma once

#include <cstdint>

#include "frame/block_format.h"
#include "sender/file_status.h"

namespace sender {

// The two console lines that announce an XMODEM file ("Sending %s, %ld
// blocks: " when `status` is given and the file is not standard input).
void announce_xmodem(const char* name, const FileStatus* status);

// "Awaiting pathname nak for %s" (<END> for an empty name), then, unless a
// ZMODEM session is already open, wait_receiver_start.  OK or ERROR.
[[nodiscard]] int await_receiver(const char* name);

// Builds the file information for `name` (build_file_info) and sends it as
// block 0: a 128-byte block, or a 1024-byte one when name and text do not
// fit in 128 bytes.  OK or ERROR.
[[nodiscard]] int send_info_block(char* name, const FileStatus* status, bool standard_input);

// Announces the input (sender/input_file.h) under the working `name` (at least
// kWorkingName bytes; rewritten in place by -d): XMODEM, the console lines
// only; YMODEM, await_receiver and block 0.  An empty name sends the end of a
// YMODEM batch.  OK or ERROR.
[[nodiscard]] int send_file_header(char* name);

// Waits up to 80 s for the receiver's NAK, 'C' or 'G' (16 KiB of other bytes
// count as a time-out); a '*' starts a ZMODEM session.  OK ready;
// NO_RECEIVER time-out or cancelled; ERROR when a ZMODEM receiver answered and
// no session could be started.
[[nodiscard]] int wait_receiver_start();

// The data blocks and EOT of the input; `size` from its status.  Closes the
// input at the end of the data.  OK, or ERROR (a cancel, a block or EOT
// never acknowledged, or a read of the input that failed: then no EOT).
[[nodiscard]] int wctx(int64_t size);

// One block of `length` (128 or 1024) bytes, sent up to kBlockTries times
// until ACK (in GMode once, no ACK awaited).  OK or ERROR.
[[nodiscard]] int send_block(const uint8_t* buffer, int number, int length);

// Up to `count` bytes of the input into `buffer`, the rest padded with Ctrl-Z
// (AsciiMode: LF sent as CR LF, read byte by byte).  Returns `count`, or 0 at
// the end of the data.  A read that fails ends the data as the end does;
// check_input (sender/input_file.h) tells the two apart.
[[nodiscard]] int fill_block(uint8_t* buffer, int count);

}  // namespace sender
