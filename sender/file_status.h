// What the sender needs to know of a file from its status.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sender {

struct FileStatus {
  uint64_t size;   // bytes
  int64_t mtime;   // seconds since the start of 1970
  unsigned mode;   // type and permission bits as the status reports them
  bool directory;
};

// Status of a named file, or of an open stream; false when it cannot be read.
[[nodiscard]] bool status_of_name(const char* name, FileStatus* status);
[[nodiscard]] bool status_of_stream(std::FILE* stream, FileStatus* status);

// A file that exists but is not sent: a directory, or a size the protocols'
// 32-bit sizes and positions cannot carry.
[[nodiscard]] bool refused(const FileStatus& status);

}  // namespace sender
