#include "receiver/files.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "frame/limits.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/limits.h"
#include "receiver/settings.h"
#include "receiver/summary.h"
#include "line/text.h"

namespace receiver {
namespace {

constexpr int kFileTypeBits = 0xF000;

bool file_exists(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0;
}

// A name as it may appear in a message: control bytes and bytes above 0x7e
// shown as '?', at most `limit` characters.
void printable(const char* name, char* out, std::size_t size, std::size_t limit) {
  std::size_t n = 0;
  for (; *name != 0 && n + 1 < size && n < limit; ++name) {
    unsigned char c = static_cast<unsigned char>(*name);
    out[n++] = (c < 0x20 || c > 0x7e) ? '?' : static_cast<char>(c);
  }
  out[n] = 0;
}

void refuse(const char* why, const char* name) {
  char shown[96];
  printable(name, shown, sizeof shown, 80);
  std::fprintf(stderr, "\r\ngw: %s: %s refused\r\n", shown, why);
}

// The receiver writes only below its current directory: no absolute name, no
// ".." component, no empty name.
const char* unsafe_reason(const char* name) {
  if (name[0] == 0) return "empty file name";
  if (name[0] == '/') return "absolute file name";
  for (const char* part = name; *part != 0;) {
    const char* end = std::strchr(part, '/');
    std::size_t len = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
    if (len == 2 && part[0] == '.' && part[1] == '.') return "file name climbs with \"..\"";
    if (end == nullptr) break;
    part = end + 1;
  }
  return nullptr;
}

// Restricted mode: a name that climbs or leaves the public spool directory
// is refused, and the refusal ends the program.
int check_restricted_name(const char* name) {
  if (RestrictedShell == 0 || !restricted_name_violation(name)) return OK;
  send_cancel();
  std::fprintf(stderr, "\r\ngw:\tSecurity Violation\r\n");
  return REFUSED;
}

// Names only, no information text: directories flattened, one trailing '.'
// dropped.
void flatten_name(char* name) {
  for (char* p = name; *p != 0; ++p) {
    if (*p == '/') *p = '_';
  }
  std::size_t len = std::strlen(name);
  if (len > 0 && name[len - 1] == '.') name[len - 1] = 0;
}

void fold_case(char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') return;
  }
  for (char* p = name; *p != 0; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

// "length mtime mode" after the name, decimal, octal, octal; fields that do
// not parse keep their defaults.  A negative length announces nothing: taken
// as a limit it would drop every byte of the file.
void read_information(const uint8_t* text, std::size_t size) {
  char copy[receiver_limits::kBlockData + 1];
  if (size > receiver_limits::kBlockData) size = receiver_limits::kBlockData;
  std::memcpy(copy, text, size);
  copy[size] = 0;
  long length = RemainingLength;
  unsigned long mtime = 0;
  unsigned int mode = 0;
  int fields = std::sscanf(copy, "%ld%lo%o", &length, &mtime, &mode);
  if (fields >= 1 && length >= 0) {
    RemainingLength = length;
    LengthAnnounced = 1;
  }
  if (fields >= 2) FileModTime = static_cast<long>(mtime);
  if (fields >= 3) IncomingMode = static_cast<int>(mode);
}

std::FILE* open_file(const char* name, bool append) { return std::fopen(name, append ? "ab" : "wb"); }

// A file of this name that an interrupted transfer left shorter than the
// length now announced may be continued, when it is stored unchanged and
// nothing forbids touching it.  Sets ResumeLength.
bool resumable(const char* name) {
  if (RestrictedShell != 0 || DiscardOutput != 0 || FileIsBinary == 0 || LengthAnnounced == 0) return false;
  struct stat st;
  if (lstat(name, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size >= RemainingLength) return false;
  ResumeLength = static_cast<int64_t>(st.st_size);
  return true;
}

}  // namespace

const char* shown_name(const char* name) {
  static char shown[receiver_limits::kOutputName];
  printable(name, shown, sizeof shown, sizeof shown);
  return shown;
}

int process_file_info(uint8_t* block, int length, bool may_resume) {
  if (length < 0) length = 0;
  std::size_t size = static_cast<std::size_t>(length);
  if (size > receiver_limits::kBlockData) size = receiver_limits::kBlockData;
  const void* terminator = std::memchr(block, 0, size);
  if (terminator == nullptr) {
    std::fprintf(stderr, "\r\ngw: file name without an end refused\r\n");
    return ERROR;
  }
  char* name = reinterpret_cast<char*>(block);
  summary_begin(name);
  std::size_t name_length = static_cast<std::size_t>(static_cast<const uint8_t*>(terminator) - block);
  if (name_length >= receiver_limits::kOutputName) {
    refuse("file name too long", name);
    return ERROR;
  }

  bool append = false;
  reset_file_state();
  if (LocalManagement != 0) ManagementOption = LocalManagement;
  if (ForceBinary == 0 && ConversionOption == ZCNL) FileIsBinary = 0;
  if (ConversionOption == ZCBIN) {
    FileIsBinary = 1;
  } else if (ManagementOption == ZMAPND) {
    append = true;
  }

  std::size_t info_at = name_length + 1;
  if (info_at < size && block[info_at] != 0) {
    read_information(block + info_at, size - info_at);
    if ((IncomingMode & kFileTypeBits) != 0) FileIsBinary = 1;
    if (Verbose > 0) {
      std::fprintf(stderr, "Incoming: %s %ld %lo %o\n", shown_name(name), RemainingLength,
                   static_cast<unsigned long>(FileModTime), static_cast<unsigned>(IncomingMode));
    }
  } else {
    flatten_name(name);
  }
  if (ZmodemSeen == 0 && LowerCaseNames != 0 && (IncomingMode & kFileTypeBits) == 0) fold_case(name);

  // From here on `name` is the name the file is written under.
  if (check_restricted_name(name) != OK) return REFUSED;
  const char* unsafe = unsafe_reason(name);
  if (unsafe != nullptr) {
    refuse(unsafe, name);
    return ERROR;
  }
  if (may_resume && resumable(name)) {
    std::memcpy(OutputName, name, name_length + 1);
    return RESUMABLE;
  }
  if (OverwriteFiles == 0 && (ManagementOption & ZMMASK) != ZMCLOB && file_exists(name)) {
    log_verbose("%s exists", shown_name(name));
    return ERROR;
  }

  std::memcpy(OutputName, name, name_length + 1);
  if (Verbose > 0) {
    std::fprintf(stderr, "Receiving %s %s %s\n", shown_name(name), FileIsBinary != 0 ? "BIN" : "ASCII",
                 append ? "a" : "w");
  }
  if (check_path(name) != OK) return REFUSED;
  OutputFile = open_file(DiscardOutput != 0 ? "/dev/null" : name, append);
  if (OutputFile == nullptr) {
    std::fprintf(stderr, "\r\ngw: cannot open %s\r\n", shown_name(OutputName));
    return ERROR;
  }
  return OK;
}

int write_block(const uint8_t* data, int length) {
  if (length <= 0 || OutputFile == nullptr) return OK;
  summary_count(length);
  std::size_t size = static_cast<std::size_t>(length);
  if (FileIsBinary != 0) {
    if (std::fwrite(data, 1, size, OutputFile) != size || std::ferror(OutputFile) != 0) OutputFailed = 1;
    return OutputFailed != 0 ? ERROR : OK;
  }
  if (AsciiEofSeen != 0) return OK;
  uint8_t text[receiver_limits::kBlockBuffer];
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0x0D) continue;
    if (data[i] == 0x1A) {
      AsciiEofSeen = 1;
      break;
    }
    text[kept++] = data[i];
    if (kept == sizeof text) {
      if (std::fwrite(text, 1, kept, OutputFile) != kept) OutputFailed = 1;
      kept = 0;
    }
  }
  if (kept > 0 && std::fwrite(text, 1, kept, OutputFile) != kept) OutputFailed = 1;
  if (std::ferror(OutputFile) != 0) OutputFailed = 1;
  return OutputFailed != 0 ? ERROR : OK;
}

int check_path(const char* name) {
  if (RestrictedShell == 0) return OK;
  if (file_exists(name)) {
    send_cancel();
    std::fprintf(stderr, "\r\ngw: %s exists\n", shown_name(name));
    return REFUSED;
  }
  return check_restricted_name(name);
}

int resume_output() {
  OutputFile = open_file(OutputName, true);
  if (OutputFile == nullptr) {
    std::fprintf(stderr, "\r\ngw: cannot open %s\r\n", shown_name(OutputName));
    return ERROR;
  }
  if (Verbose > 0) std::fprintf(stderr, "Resuming %s at %lld\n", shown_name(OutputName), static_cast<long long>(ResumeLength));
  return OK;
}

bool partial_crc(uint32_t* crc) {
  std::FILE* in = std::fopen(OutputName, "rb");
  if (in == nullptr) return false;
  uint32_t value = kCrc32Start;
  int64_t left = ResumeLength;
  uint8_t buffer[receiver_limits::kBlockData];
  while (left > 0) {
    std::size_t want = left < static_cast<int64_t>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
    std::size_t n = std::fread(buffer, 1, want, in);
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) value = update_crc32(value, buffer[i]);
    left -= static_cast<int64_t>(n);
  }
  std::fclose(in);
  *crc = ~value;
  return left == 0;
}

int closeit() {
  if (OutputFile == nullptr) return OK;
  bool failed = OutputFailed != 0;
  // The stream may have dropped a failed write's data and cleared its
  // buffer: its error flag is the only trace left.
  if (std::fflush(OutputFile) != 0 || std::ferror(OutputFile) != 0) failed = true;
  if (std::fclose(OutputFile) != 0) failed = true;
  OutputFile = nullptr;
  if (failed) {
    std::fprintf(stderr, "file close ERROR\n");
    summary_end(FileEnd::Failed);
    return ERROR;
  }
  summary_end(FileEnd::Arrived);
  if (FileModTime != 0 && DiscardOutput == 0) {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[1].tv_sec = static_cast<time_t>(FileModTime);
    times[1].tv_usec = 0;
    utimes(OutputName, times);
  }
  return OK;
}

int open_output(const char* name) {
  std::size_t len = std::strlen(name);
  if (len >= sizeof OutputName) return ERROR;
  std::memcpy(OutputName, name, len + 1);
  OutputFile = open_file(name, false);
  return OutputFile != nullptr ? OK : ERROR;
}

int close_abandoned_output() {
  if (OutputFile == nullptr) return 0;
  std::fclose(OutputFile);
  OutputFile = nullptr;
  return 1;
}

}  // namespace receiver
