// SPDX-License-Identifier: MIT
// The line that ends each file on standard error (not under -q): its name,
// its size, the time it took, the payload rate, and whether it was sent, was
// skipped by the receiver, or failed.
//
// The time is the file's, not the wait for the far end: the clock starts
// when the receiver answers the file's offer (ZMODEM's ZRPOS, the ACK of
// YMODEM's block 0, XMODEM's first NAK or 'C'), so a receiver started late,
// or slow to open its file, does not count against the line.
#pragma once

#include "sender/file_status.h"

namespace sender {

// The file is open and about to be offered: it is under way, its clock not
// yet started.
void summary_begin();
// The receiver answered the offer: the clock starts.  Only the first call
// after a begin counts (YMODEM's data request after block 0 does not start
// it again); without a file under way it does nothing.
void summary_answered();
// The file is done; `result` is what sending it returned: OK (sent), ZSKIP
// (skipped by the receiver) or ERROR (failed).  `name` is the name on the
// command line ("-" for standard input), `status` the file's status or
// nullptr.  A file whose offer was never answered has no time (and no
// rate).  Only the first end after a begin writes its line.
void summary_end(const char* name, const FileStatus* status, int result);

// No file under way (start values).
void reset_summary();

}  // namespace sender
