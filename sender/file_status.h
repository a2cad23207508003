// SPDX-License-Identifier: MIT
// What the sender needs to know of a file from its status.  The input file's
// unit (sender/input_file.h) reads it and makes the checks on it.
#pragma once

#include <cstdint>

namespace sender {

struct FileStatus {
  uint64_t size;        // bytes
  int64_t mtime;        // seconds since the start of 1970
  int64_t mtime_nanos;  // and nanoseconds within that second
  unsigned mode;        // type and permission bits as the status reports them
  bool directory;
  bool regular;
  uint64_t device;  // with `inode`: which file it is
  uint64_t inode;
};

}  // namespace sender
