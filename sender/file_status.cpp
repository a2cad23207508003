// SPDX-License-Identifier: MIT
#include "sender/file_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include "sender/limits.h"

namespace sender {
namespace {

// The one place where struct stat is turned into a FileStatus. It has no failure of its own, so
// both callers return its true as their result.
bool from_stat(const struct stat& st, FileStatus* status) {
  // A negative size becomes 0: cast as it is, it would turn into a huge unsigned value and the
  // file would count as too large.
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  status->mtime_nanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
  status->mode = static_cast<unsigned>(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
  status->regular = S_ISREG(st.st_mode);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

bool status_of_name(const char* name, FileStatus* status) {
  struct stat st;
  if (stat(name, &st) != 0) return false;
  return from_stat(st, status);
}

bool status_of_stream(std::FILE* stream, FileStatus* status) {
  struct stat st;
  if (stream == nullptr || fstat(fileno(stream), &st) != 0) return false;
  return from_stat(st, status);
}

// 4294967295 bytes still pass; one byte more is refused.
bool cannot_be_sent(const FileStatus& status) { return status.directory || status.size > sender_limits::kLargestFile; }

bool size_is_length(std::FILE* stream, const FileStatus& status) {
  if (!status.regular) return false;
  if (status.size > 0) return true;
  uint8_t byte = 0;
  // pread leaves the position alone, so the data is still sent from its first byte.
  return stream == nullptr || pread(fileno(stream), &byte, 1, 0) != 1;
}

// Device and inode reveal another file put under the same name, size and times a rewrite in place.
bool unchanged_since(const char* name, const FileStatus& sent) {
  FileStatus now{};
  return status_of_name(name, &now) && now.device == sent.device && now.inode == sent.inode &&
         now.size == sent.size && now.mtime == sent.mtime && now.mtime_nanos == sent.mtime_nanos;
}

}  // namespace sender
