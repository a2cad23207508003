// SPDX-License-Identifier: MIT
// The line that ends each file on standard error (not under -q): its name,
// its size, the time it took, the payload rate, and whether it was sent, was
// skipped by the receiver, or failed.
#pragma once

#include "sender/file_status.h"

namespace sender {

// The file is open and about to go: its clock starts.
void summary_begin();
// The file is done; `result` is what sending it returned: OK (sent), ZSKIP
// (skipped) or ERROR (failed).  `name` is the name on the command line
// ("-" for standard input), `status` the file's status or nullptr.  Only the
// first end after a begin writes its line.
void summary_end(const char* name, const FileStatus* status, int result);

// No file under way (start values).
void reset_summary();

}  // namespace sender
