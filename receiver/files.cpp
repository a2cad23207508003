// SPDX-License-Identifier: MIT
#include "receiver/files.h"

#include <cstdio>
#include <cstring>

#include "common/restricted.h"
#include "frame/frame.h"
#include "frame/limits.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/file_info_text.h"
#include "receiver/limits.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "receiver/summary.h"

namespace receiver {
namespace {

constexpr int kFileTypeBits = 0xF000;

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

void report_refused(const char* why, const char* name) {
  char shown[96];
  printable(name, shown, sizeof shown, 80);
  std::fprintf(stderr, "\r\n%s: %s: %s refused\r\n", Progname, shown, why);
  summary_reason(why);
}

// The length of the valid UTF-8 sequence of two to four bytes at `p` (no
// overlong form, no surrogate, nothing beyond U+10FFFF), with its code point
// in *code; 0 when `p` starts none.
std::size_t utf8_sequence(const unsigned char* p, uint32_t* code) {
  // Lead bytes: the sequence's length, the bits the lead carries, and the
  // least code point that needs that length.
  struct Lead {
    unsigned char first, last;
    std::size_t length;
    unsigned char bits;
    uint32_t least;
  };
  static constexpr Lead kLeads[] = {{0xc2, 0xdf, 2, 0x1f, 0x80},
                                    {0xe0, 0xef, 3, 0x0f, 0x800},
                                    {0xf0, 0xf4, 4, 0x07, 0x10000}};
  const Lead* lead = nullptr;
  for (const Lead& l : kLeads) {
    if (p[0] >= l.first && p[0] <= l.last) lead = &l;
  }
  if (lead == nullptr) return 0;
  std::size_t length = lead->length;
  uint32_t value = p[0] & lead->bits;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;  // the name's NUL ends it too
    value = value << 6 | (p[i] & 0x3fu);
  }
  if (value < lead->least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return length;
}

// C0 controls and DEL, and the C1 controls U+0080..U+009F: as UTF-8, and as
// single bytes 0x80..0x9f outside a valid UTF-8 sequence (Latin-1 and the
// like), for a terminal takes either as a control (0x9b starts an escape
// sequence).  Other bytes above 0x7f, valid UTF-8 or not, are text.
bool has_control_character(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0;) {
    uint32_t code = *p;
    std::size_t length = code < 0x80 ? 1 : utf8_sequence(p, &code);
    if (length == 0) length = 1;  // a byte of its own: code is that byte
    if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return true;
    p += length;
  }
  return false;
}

// The receiver writes only below its current directory: no absolute name, no
// ".." component, no empty name; and no control character, which would end
// up in a file name that drives the terminal of whoever lists it.
const char* unsafe_reason(const char* name) {
  if (name[0] == 0) return "empty file name";
  if (name[0] == '/') return "absolute file name";
  if (has_control_character(name)) return "file name with a control character";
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
  if (!RestrictedShell || !restricted_name_violation(name)) return OK;
  send_cancel();
  std::fprintf(stderr, "\r\n%s:\tSecurity Violation\r\n", Progname);
  return REFUSED;
}

// Restricted mode: an existing file is never touched; finding one ends the
// program.
int refuse_existing_restricted(const char* name) {
  send_cancel();
  std::fprintf(stderr, "\r\n%s: %s exists\n", Progname, shown_name(name));
  return REFUSED;
}

// The reason shows where the refusal fails the transfer (YMODEM); a ZMODEM
// file is skipped.
void report_exists(const char* name) {
  std::fprintf(stderr, "\r\n%s: %s exists, not overwritten\r\n", Progname, shown_name(name));
  summary_reason("exists");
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

// "length mtime mode" after the name into the per-file state.  A negative
// length announces nothing: taken as a limit it would drop every byte of the
// file.
void read_information(const uint8_t* text, std::size_t size) {
  FileInfoText info = parse_file_info_text(reinterpret_cast<const char*>(text), size);
  if (info.has_length && info.length >= 0) {
    RemainingLength = static_cast<long>(info.length);
    LengthAnnounced = true;
  }
  if (info.has_mtime) FileModTime = static_cast<long>(info.mtime);
  if (info.has_mode) IncomingMode = static_cast<int>(info.mode);
}

// A regular file of this name that an interrupted transfer left shorter than
// the length now announced may be continued, when it is stored unchanged and
// nothing forbids touching it (restricted mode, -p or the sender's ZMPROT,
// -D).  Sets ResumeCandidate and ResumeLength.  (One with another name is
// refused when it is opened.)
bool resumable(const char* name) {
  bool protect = (ManagementOption & ZMMASK) == ZMPROT;
  if (RestrictedShell || protect || DiscardOutput || !FileIsBinary || !LengthAnnounced) return false;
  FileIdentity found{};
  if (look_up_output(name, true, &found) != NameKind::Regular || found.size >= RemainingLength) return false;
  ResumeCandidate = found;
  ResumeLength = found.size;
  return true;
}

// Opens `name` in `mode`; a name that cannot be written is reported with the
// reason.  OK; ZSKIP when the name appeared after it was looked up (the
// rules for an existing file); ERROR when it cannot be written; REFUSED
// (restricted mode met an existing file).
int open_named(const char* name, bool announced, OutputMode mode, const FileIdentity* expected = nullptr) {
  const char* why = nullptr;
  switch (open_output_file(name, announced, mode, expected)) {
    case OutputOutcome::Opened: return OK;
    case OutputOutcome::Exists:
      if (RestrictedShell) return refuse_existing_restricted(name);
      report_exists(name);
      return ZSKIP;
    case OutputOutcome::NotRegular:
      why = "not a regular file";
      std::fprintf(stderr, "\r\n%s: %s: %s, not written\r\n", Progname, shown_name(name), why);
      break;
    case OutputOutcome::LinkInPath:
      why = "a directory of the name is a symbolic link";
      std::fprintf(stderr, "\r\n%s: %s: %s, not followed\r\n", Progname, shown_name(name), why);
      break;
    case OutputOutcome::Changed:
      why = "changed since it was looked at";
      std::fprintf(stderr, "\r\n%s: %s %s, not continued\r\n", Progname, shown_name(name), why);
      break;
    case OutputOutcome::Linked:
      why = "has more than one link";
      std::fprintf(stderr, "\r\n%s: %s %s, not %s\r\n", Progname, shown_name(name), why,
                   mode == OutputMode::Resume ? "continued" : "appended to");
      break;
    case OutputOutcome::Failed:
      why = std::strerror(OutputErrno);
      std::fprintf(stderr, "\r\n%s: cannot open %s: %s\r\n", Progname, shown_name(name), why);
      break;
  }
  summary_reason(why);
  return ERROR;
}

const char* step_name(OutputStep step) {
  switch (step) {
    case OutputStep::Write: return "write";
    case OutputStep::Sync: return "sync";
    case OutputStep::Close: return "close";
    case OutputStep::Rename: return "put in place";
    case OutputStep::None: break;
  }
  return "complete";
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
    std::fprintf(stderr, "\r\n%s: file name without an end refused\r\n", Progname);
    return ERROR;
  }
  char* name = reinterpret_cast<char*>(block);
  summary_begin(name);
  std::size_t name_length = static_cast<std::size_t>(static_cast<const uint8_t*>(terminator) - block);
  if (name_length >= receiver_limits::kOutputName) {
    report_refused("file name too long", name);
    return ERROR;
  }

  bool append = false;
  reset_file_state();
  if (LocalManagement != 0) ManagementOption = LocalManagement;
  if (!ForceBinary && ConversionOption == ZCNL) FileIsBinary = false;
  if (ConversionOption == ZCBIN) {
    FileIsBinary = true;
  } else if (ManagementOption == ZMAPND) {
    append = true;
  }

  std::size_t info_at = name_length + 1;
  if (info_at < size && block[info_at] != 0) {
    read_information(block + info_at, size - info_at);
    if ((IncomingMode & kFileTypeBits) != 0) FileIsBinary = true;
    if (Verbose >= kShowRetries) {
      std::fprintf(stderr, "Incoming: %s %ld %lo %o\n", shown_name(name), RemainingLength,
                   static_cast<unsigned long>(FileModTime), static_cast<unsigned>(IncomingMode));
    }
  } else {
    flatten_name(name);
  }
  if (!ZmodemSeen && LowerCaseNames && (IncomingMode & kFileTypeBits) == 0) fold_case(name);

  // From here on `name` is the name the file is written under.
  if (check_restricted_name(name) != OK) return REFUSED;
  const char* unsafe = unsafe_reason(name);
  if (unsafe != nullptr) {
    report_refused(unsafe, name);
    return ERROR;
  }
  if (may_resume && resumable(name)) {
    // Opened before the sender is asked about it: the copy that is compared
    // is the one that is continued, and a copy that cannot be continued (one
    // with another name, one that may not be written) is never asked about.
    std::memcpy(OutputName, name, name_length + 1);
    int opened = open_named(name, true, OutputMode::Resume, &ResumeCandidate);
    return opened == OK ? RESUMABLE : opened;
  }
  bool may_replace = OverwriteFiles || (ManagementOption & ZMMASK) == ZMCLOB;
  if (!may_replace && look_up_output(name, true, nullptr) != NameKind::Missing) {
    report_exists(name);
    return ZSKIP;
  }

  std::memcpy(OutputName, name, name_length + 1);
  if (Verbose >= kShowRetries) {
    std::fprintf(stderr, "Receiving %s %s %s\n", shown_name(name), FileIsBinary ? "BIN" : "ASCII", append ? "a" : "w");
  }
  if (check_path(name, true) != OK) return REFUSED;
  // Restricted mode touches no existing file; without -y or ZMCLOB an
  // existing file is refused.  Either way the existence test is repeated by
  // the exclusive creation itself, so a file that appears meanwhile is safe.
  OutputMode mode = OutputMode::Create;
  if (DiscardOutput) {
    mode = OutputMode::Discard;
  } else if (!RestrictedShell && may_replace) {
    mode = append ? OutputMode::Append : OutputMode::Replace;
  }
  return open_named(name, true, mode);
}

int write_block(const uint8_t* data, int length) {
  if (length <= 0 || OutputFile == nullptr) return OK;
  if (OutputFailed) return ERROR;
  summary_count(length);
  std::size_t size = static_cast<std::size_t>(length);
  bool written = true;
  if (FileIsBinary) {
    written = write_output(data, size);
  } else if (!AsciiEofSeen) {
    uint8_t text[receiver_limits::kBlockBuffer];
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == 0x0D) continue;
      if (data[i] == 0x1A) {
        AsciiEofSeen = true;
        break;
      }
      text[kept++] = data[i];
      if (kept == sizeof text) {
        written = written && write_output(text, kept);
        kept = 0;
      }
    }
    written = written && write_output(text, kept);
  }
  if (written) return OK;
  OutputFailed = true;
  std::fprintf(stderr, "\r\n%s: cannot write %s: %s\r\n", Progname, shown_name(OutputName), std::strerror(OutputErrno));
  summary_reason(std::strerror(OutputErrno));
  return ERROR;
}

int check_path(const char* name, bool announced) {
  if (!RestrictedShell) return OK;
  // Looked up as the output walks it, so that what lies at the far end of a
  // link (outside, for an announced name) never changes the answer.
  if (look_up_output(name, announced, nullptr) != NameKind::Missing) return refuse_existing_restricted(name);
  return check_restricted_name(name);
}

void resume_output() {
  if (Verbose >= kShowRetries) {
    std::fprintf(stderr, "Resuming %s at %lld\n", shown_name(OutputName), static_cast<long long>(ResumeLength));
  }
}

bool partial_crc(uint32_t* crc) {
  int in = open_output_for_reading(OutputName, ResumeCandidate);
  if (in < 0) return false;
  uint32_t value = kCrc32Start;
  int64_t left = ResumeLength;
  static uint8_t buffer[receiver_limits::kCrcBuffer];
  while (left > 0) {
    std::size_t want = left < static_cast<int64_t>(sizeof buffer) ? static_cast<std::size_t>(left) : sizeof buffer;
    long n = read_output(in, buffer, want);
    if (n <= 0) break;
    value = update_crc32_run(value, buffer, static_cast<std::size_t>(n));
    left -= n;
  }
  close_output_for_reading(in);
  *crc = ~value;
  return left == 0;
}

int closeit() {
  if (OutputFile == nullptr) return OK;
  if (OutputFailed) {
    // The write that failed has been reported.
    (void)abandon_output(false);
    std::fprintf(stderr, "file close ERROR\n");
    summary_end(FileEnd::Failed);
    return ERROR;
  }
  int time_errno = 0;
  OutputStep failed = finish_output(DiscardOutput ? 0 : FileModTime, &time_errno);
  if (time_errno != 0) {
    std::fprintf(stderr, "\r\n%s: cannot set the time of %s: %s\r\n", Progname, shown_name(OutputName),
                 std::strerror(time_errno));
  }
  if (failed == OutputStep::None) {
    summary_end(FileEnd::Arrived);
    return OK;
  }
  std::fprintf(stderr, "\r\n%s: cannot %s %s: %s\r\n", Progname, step_name(failed), shown_name(OutputName),
               std::strerror(OutputErrno));
  summary_reason(std::strerror(OutputErrno));
  std::fprintf(stderr, "file close ERROR\n");
  summary_end(FileEnd::Failed);
  return ERROR;
}

int close_skipped() {
  if (OutputFile == nullptr) return OK;
  if (output_keeps_partial()) return closeit();
  (void)abandon_output(false);
  return OK;
}

int open_output(const char* name) {
  std::size_t len = std::strlen(name);
  if (len >= sizeof OutputName) return ERROR;
  std::memcpy(OutputName, name, len + 1);
  return open_named(name, false, RestrictedShell ? OutputMode::Create : OutputMode::Replace);
}

bool close_abandoned_output(bool remove_new) { return abandon_output(remove_new); }

}  // namespace receiver
