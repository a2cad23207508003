// SPDX-License-Identifier: MIT
// The batch driver: walks the file list, opens each file (standard input for
// "-"), applies the restricted-shell name rules, hands each file to its
// protocol and ends the batch.
#pragma once

namespace sender {

// countem (a name the protocols fix): counts the files that can be read and
// their bytes into FilesRemaining and BytesRemaining (saturating at the
// largest 32-bit value).  "-", unreadable names, directories and files too
// large to send do not count; under --recursive a directory's files do
// (sender/tree.h).
void countem(int count, char** names);

// Sends every file of the list (under --recursive, the files of each
// directory named) and ends the batch (ZMODEM session end, or YMODEM
// end-of-batch block).  OK, or ERROR when the transfer failed and
// must be cancelled.  When no file could be opened the far end is told and
// ExitCode becomes 1 (XMODEM: ERROR).  INTERRUPT_TEST_OVER ends it at once.
[[nodiscard]] int send_batch(int count, char** names);

// One file.  A file that cannot be opened (or is refused: directory, 4 GiB or
// more, name too long) counts in OpenFailures and yields OK, as does a file
// the ZMODEM receiver skips; a restricted-shell violation or a failed
// transfer yields ERROR.  Only a regular file's size is announced as its
// length (not a FIFO's, a device's, a /proc file's).  With -u a sent file is
// deleted when it is unchanged since it was opened (the same file, size and
// modification time); one that changed is kept, reported, and sets bit 0 of
// ExitCode.  INTERRUPT_TEST_OVER (sender/interrupt_test.h) is passed up as it
// is, nothing shown or deleted.  `as_name`, when given (a file of a tree),
// is the name the file is announced under, its directories kept.
[[nodiscard]] int send_one_file(const char* name, const char* as_name = nullptr);

}  // namespace sender
