#include "sender/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "line/text.h"
#include "sender/settings.h"
#include "sender/xysend.h"

namespace sender {

namespace {

constexpr const char* kNoFilesCommand = "echo \"kw: Can't open any requested files\"";
constexpr const char* kSpoolPrefix = "/usr/spool/uucppublic";  // the one absolute prefix allowed

bool from_stat(const struct stat& st, FileStatus* status) {
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->mtime = static_cast<int64_t>(st.st_mtime);
  status->mode = static_cast<unsigned>(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
  return true;
}

// A file that exists but must not be sent: its size cannot be carried by the
// 32-bit sizes and positions of the protocols, or it is a directory.
bool refused(const FileStatus& status) { return status.directory || status.size > kLargestFile; }

bool violates_restricted_names(const char* name) {
  if (find_substring(name, "../") != nullptr) return true;
  return name[0] == '/' && std::strncmp(name, kSpoolPrefix, std::strlen(kSpoolPrefix)) != 0;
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

void countem(int count, char** names) {
  FilesRemaining = 0;
  int64_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    if (Verbose > 2) {
      std::fprintf(stderr, "\nCountem: %03d %s ", count - 1 - i, name);
      std::fflush(stderr);
    }
    FileStatus status{};
    bool counted = std::strcmp(name, "-") != 0 && access(name, R_OK) == 0 && status_of_name(name, &status) &&
                   !refused(status);
    if (counted) {
      FilesRemaining += 1;
      bytes += static_cast<int64_t>(status.size);
      if (bytes > INT32_MAX) bytes = INT32_MAX;
    }
    if (Verbose > 2) std::fprintf(stderr, " %" PRId64, counted ? static_cast<int64_t>(status.size) : int64_t{-1});
  }
  BytesRemaining = static_cast<int32_t>(bytes);
  if (Verbose > 2) std::fprintf(stderr, "\ncountem: Total %d %ld\n", FilesRemaining, static_cast<long>(BytesRemaining));
}

int send_batch(int count, char** names) {
  BlockCrc = 0;
  FirstBlock = 1;
  for (int i = 0; i < count; ++i) {
    SectorCount = 0;
    if (send_one_file(names[i]) == ERROR) return ERROR;
    SectorCount = 0;
  }
  if (FilesOpened == 0) {
    if (XmodemMode != 0) {
      send_cancel();
      std::fputs("\r\nCan't open any requested files.\r\n", stderr);
      return ERROR;
    }
    CommandMode = 1;
    CommandText = kNoFilesCommand;
    int ready = wait_receiver_start();
    // A ZMODEM receiver would be shown the text through its command
    // facility; that needs the ZMODEM session, which cannot be started.
    if (ready == ERROR) return ERROR;
    if (ready != 0) {
      ExitCode = 128;
      send_cancel();
    }
    send_cancel();
    ExitCode = 1;
    return OK;
  }
  if (XmodemMode == 0) {
    char end_of_batch[kWorkingName] = {};
    if (send_file_header(end_of_batch) == ERROR) return ERROR;
  }
  return OK;
}

int send_one_file(const char* name) {
  char working[kWorkingName];
  std::size_t length = std::strlen(name);
  if (RestrictedShell != 0 && violates_restricted_names(name)) {
    send_cancel();
    std::fputs("\r\nkw:\tSecurity Violation\r\n", stderr);
    return ERROR;
  }
  if (std::strcmp(name, "-") == 0) {
    const char* oname = std::getenv("ONAME");
    if (oname != nullptr && *oname != 0 && std::strlen(oname) < kWorkingName - 1) {
      std::snprintf(working, sizeof working, "%s", oname);
    } else {
      std::snprintf(working, sizeof working, "s%d.kw", 0);
    }
    InputFile = stdin;
  } else {
    if (length > kWorkingName - 2) {
      std::fprintf(stderr, "\r\nkw: %s: name too long, not sent\r\n", name);
      OpenFailures += 1;
      return OK;
    }
    std::memcpy(working, name, length + 1);
    InputFile = std::fopen(name, "rb");
    if (InputFile == nullptr) {
      OpenFailures += 1;
      return OK;
    }
  }
  FileStatus status{};
  bool have_status = status_of_stream(InputFile, &status);
  if (have_status && refused(status)) {
    if (status.directory) {
      std::fprintf(stderr, "\r\nkw: %s: is a directory, not sent\r\n", name);
    } else {
      std::fprintf(stderr, "\r\nkw: %s: 4 GiB or more, too large to send\r\n", name);
    }
    if (InputFile != stdin) std::fclose(InputFile);
    InputFile = nullptr;
    OpenFailures += 1;
    return OK;
  }
  int64_t size = have_status ? static_cast<int64_t>(status.size) : 0;
  FilesOpened += 1;
  if (send_file_header(working) == ERROR) return ERROR;
  if (ZmodemSeen == 0 && wctx(size) == ERROR) return ERROR;
  // Standard input has no file behind it to delete; a file that happens to
  // be named "-" was never sent and is kept.
  if (DeleteAfterSend != 0 && std::strcmp(name, "-") != 0) (void)std::remove(name);
  return OK;
}

}  // namespace sender
