// SPDX-License-Identifier: MIT
// What the sender needs to know of a file from its status.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sender {

struct FileStatus {
  uint64_t size;        // bytes
  int64_t mtime;        // seconds since the start of 1970
  int64_t mtime_nanos;  // and nanoseconds within that second
  unsigned mode;        // type and permission bits as the status reports them
  bool directory;
  bool regular;
  uint64_t device;      // with `inode`: which file it is
  uint64_t inode;
};

// Status of a named file, or of an open stream; false when it cannot be read.
[[nodiscard]] bool status_of_name(const char* name, FileStatus* status);
[[nodiscard]] bool status_of_stream(std::FILE* stream, FileStatus* status);

// A file that exists but is not sent: a directory, or a size the protocols'
// 32-bit sizes and positions cannot carry.
[[nodiscard]] bool cannot_be_sent(const FileStatus& status);

// The size in `status` is the count of bytes `stream` holds: a regular file,
// but not one that reports no size and yet reads data (a file of /proc).  A
// FIFO or a device has no such size.  Reads nothing from the stream's
// position.
[[nodiscard]] bool size_is_length(std::FILE* stream, const FileStatus& status);

// `name` still names the file `sent` describes, with its size and
// modification time: nothing was added, cut, rewritten or put in its place.
[[nodiscard]] bool unchanged_since(const char* name, const FileStatus& sent);

}  // namespace sender
