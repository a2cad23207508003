// SPDX-License-Identifier: MIT
// The file information every protocol announces: YMODEM's block 0 and the
// ZMODEM ZFILE subpacket carry the same bytes.
//
// In TxBuffer: the announced name (only its last component unless
// SendFullPath, or AnnounceDirectories for a file of a tree), a NUL, then unless left out the text
// "size mtime(octal) mode(octal) 0 files-remaining bytes-remaining" and a
// NUL; every other byte of the 1024 is zero.  When byte 125 is zero, bytes
// 126 and 127 hold the file's count of 128-byte blocks, high byte first;
// when it is not (name and text reach the end of a 128-byte block), blklen
// becomes 1024 for the rest of the run.
#pragma once

#include <cstddef>

#include "sender/file_status.h"

namespace sender {

// -d: every '.' becomes '/', and a last component longer than 8 characters
// gets a '.' after its 8th character.  `name` has room for one more.
void dots_to_slashes(char* name);

// Builds the file information for the working `name` (rewritten in place by
// -d) into TxBuffer.  `status` is nullptr when it could not be read (and for
// the end of a YMODEM batch, whose name is empty); the text is left out then,
// for standard input and under AsciiMode, but a status read still gives the
// size the counts and the block count use.  Counts the file off
// FilesRemaining and BytesRemaining.  Returns the bytes to send in a ZFILE
// subpacket: the name, its NUL, the text and its NUL (a text left out is
// empty, and its NUL is sent all the same, but after a name of 125
// characters, where block 0's block count stands in its place).
std::size_t build_file_info(char* name, const FileStatus* status, bool standard_input);

}  // namespace sender
