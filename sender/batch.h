// The batch driver: walks the file list, opens each file (standard input for
// "-"), applies the restricted-shell name rules, hands each file to the block
// protocols and ends the batch.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sender {

constexpr int kWorkingName = 257;   // 255 characters, room for the '.' that -d may insert, NUL
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;  // sizes above this cannot be announced or positioned

// What the file status says about one file.
struct FileStatus {
  uint64_t size;        // bytes
  int64_t mtime;        // seconds since the start of 1970
  unsigned mode;        // type and permission bits as the status reports them
  bool directory;
};

// Status of a named file, or of an open stream; false when it cannot be read.
[[nodiscard]] bool status_of_name(const char* name, FileStatus* status);
[[nodiscard]] bool status_of_stream(std::FILE* stream, FileStatus* status);

// Counts the files that can be read and their bytes into FilesRemaining and
// BytesRemaining (saturating at the largest 32-bit value).  "-", unreadable
// names, directories and files too large to send do not count.
void countem(int count, char** names);

// Sends every file of the list and ends the batch (YMODEM end-of-batch
// block).  OK, or ERROR when the transfer failed and must be cancelled.
// When no file could be opened the far end is told and ExitCode becomes 1
// (XMODEM: ERROR).
[[nodiscard]] int send_batch(int count, char** names);

// One file.  A file that cannot be opened (or is refused: directory, 4 GiB or
// more, name too long) counts in OpenFailures and yields OK; a restricted-shell
// violation or a failed transfer yields ERROR.
[[nodiscard]] int send_one_file(const char* name);

}  // namespace sender
