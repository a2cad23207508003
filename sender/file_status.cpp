#include "sender/file_status.h"

#include <sys/stat.h>

#include "sender/limits.h"

namespace sender {
namespace {

bool from_stat(const struct stat& st, FileStatus* status) {
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->mtime = static_cast<int64_t>(st.st_mtime);
  status->mode = static_cast<unsigned>(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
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

bool refused(const FileStatus& status) { return status.directory || status.size > sender_limits::kLargestFile; }

}  // namespace sender
