// SPDX-License-Identifier: MIT
// The line that ends each file on standard error (not under -q, but under
// -r): its name, its size (for a failed file, the bytes the receiver
// confirmed; for a resumed one, the bytes sent this time), the time it
// took, the payload rate, and what became of it: sent ("sent whole" under
// -r, or "resumed at N, sent the rest"), skipped by the receiver, refused by
// the receiver with its reason (frame/refusal.h; "failed at the receiver"
// when it gave the file up after it asked for the data), or failed.
//
// The time is the file's, not the wait for the far end: the clock starts
// when the receiver answers the file's offer (ZMODEM's ZRPOS, the ACK of
// YMODEM's block 0, XMODEM's first NAK or 'C'), so a receiver started late,
// or slow to open its file, does not count against the line.
#pragma once

#include <cstdint>

#include "sender/file_status.h"

namespace sender {

// The file is open and about to be offered: it is under way, its clock not
// yet started.
void summary_begin();
// The receiver answered the offer: the clock starts.  Only the first call
// after a begin counts (YMODEM's data request after block 0 does not start
// it again); without a file under way it does nothing.
void summary_answered();
// The ZMODEM receiver confirmed that it holds the file's first `bytes`: the
// furthest offset of its ZRPOS and ZACK headers for the file.  The last call
// before the end counts.
void summary_confirmed(int64_t bytes);
// The ZMODEM receiver took the file up at `offset`, the part before it kept
// from an earlier transfer (its first ZRPOS, after -r).
void summary_resumed(int64_t offset);
// The file is done; `result` is what sending it returned: OK (sent), ZSKIP
// (skipped by the receiver; refused when ReceiverRefusal gives a reason,
// which counts as failed) or ERROR (failed).  `name` is the name on the
// command line ("-" for standard input), `status` the file's status or
// nullptr.  A sent or skipped file's line gives its size (for standard input
// from a pipe, what the protocol counted); a failed one's what got through:
// with ZMODEM the bytes confirmed (summary_confirmed), with XMODEM and
// YMODEM those of the blocks acknowledged, never more than the size.  A file
// whose offer was never answered has no time (and no rate).  Only the first
// end after a begin writes its line.
void summary_end(const char* name, const FileStatus* status, int result);

// No file under way (start values).
void reset_summary();

}  // namespace sender
