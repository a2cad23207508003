// SPDX-License-Identifier: MIT
#include "receiver/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/restricted.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/file_info_text.h"
#include "receiver/limits.h"
#include "receiver/names.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "receiver/summary.h"

namespace receiver {
namespace {

constexpr int kFileTypeBits = 0xF000;

// Why the file cannot be taken, for the summary line and (FileRefusal) for
// the sender.
void refuse_for(const char* why, Refusal code) {
  summary_reason(why);
  FileRefusal = code;
}

void report_refused(const char* why, const char* name, Refusal code) {
  char shown[receiver_limits::kRefusedName + 1];
  (void)copy_shown_name(shown, sizeof shown, name);
  std::fprintf(stderr, "\r\n%s: %s: %s refused\r\n", Progname, shown, why);
  refuse_for(why, code);
}

// What a failed call's errno tells the sender; `otherwise` for the rest.
Refusal refusal_of(int err, Refusal otherwise) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return Refusal::NoDirectory;
    case EACCES:
    case EPERM: return Refusal::NoPermission;
    case EROFS: return Refusal::ReadOnly;
    case ENOSPC:
    case EDQUOT: return Refusal::NoSpace;
    case EFBIG: return Refusal::TooLarge;
    case ENAMETOOLONG: return Refusal::NameTooLong;
    default: return otherwise;
  }
}

// Restricted mode: a name that climbs or leaves the public spool directory
// ends the program.
int refuse_violation() {
  send_cancel();
  std::fprintf(stderr, "\r\n%s:\tSecurity Violation\r\n", Progname);
  return REFUSED;
}

int check_restricted_name(const char* name) {
  if (!RestrictedShell || !restricted_name_violation(name)) return OK;
  return refuse_violation();
}

// Restricted mode: an existing file is never touched; finding one ends the
// program.
int refuse_existing_restricted(const char* name) {
  send_cancel();
  std::fprintf(stderr, "\r\n%s: %s exists\n", Progname, shown_name(name).text);
  return REFUSED;
}

// The reason shows where the refusal fails the transfer (YMODEM); a ZMODEM
// file is skipped.
void report_exists(const char* name) {
  std::fprintf(stderr, "\r\n%s: %s exists, not overwritten\r\n", Progname, shown_name(name).text);
  summary_reason("exists");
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

// Opens `name` in `mode`; a name that cannot be written is reported with the
// reason.  OK; ZSKIP when the name appeared after it was looked up (the
// rules for an existing file); ERROR when it cannot be written; REFUSED
// (restricted mode met an existing file).
int open_named(const char* name, bool announced, OutputMode mode, const FileIdentity* expected = nullptr) {
  const char* why = nullptr;
  Refusal code = Refusal::CannotCreate;
  switch (open_output_file(name, announced, mode, expected)) {
    case OutputOutcome::Opened: return OK;
    case OutputOutcome::Exists:
      if (RestrictedShell) return refuse_existing_restricted(name);
      report_exists(name);
      return ZSKIP;
    case OutputOutcome::NotRegular:
      why = "not a regular file";
      code = Refusal::NotRegular;
      std::fprintf(stderr, "\r\n%s: %s: %s, not written\r\n", Progname, shown_name(name).text, why);
      break;
    case OutputOutcome::LinkInPath:
      why = "a directory of the name is a symbolic link";
      code = Refusal::LinkInPath;
      std::fprintf(stderr, "\r\n%s: %s: %s, not followed\r\n", Progname, shown_name(name).text, why);
      break;
    case OutputOutcome::Changed:
      why = "changed since it was looked at";
      code = Refusal::Changed;
      std::fprintf(stderr, "\r\n%s: %s %s, not continued\r\n", Progname, shown_name(name).text, why);
      break;
    case OutputOutcome::Linked:
      why = "has more than one link";
      code = Refusal::Linked;
      std::fprintf(stderr, "\r\n%s: %s %s, not %s\r\n", Progname, shown_name(name).text, why,
                   mode == OutputMode::Resume ? "continued" : "appended to");
      break;
    case OutputOutcome::Failed:
      why = std::strerror(OutputErrno);
      code = refusal_of(OutputErrno, Refusal::CannotCreate);
      std::fprintf(stderr, "\r\n%s: cannot open %s: %s\r\n", Progname, shown_name(name).text, why);
      break;
  }
  refuse_for(why, code);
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

void set_output_name(const char* name) { std::memcpy(OutputName, name, std::strlen(name) + 1); }

// An offered file goes through three steps: its offer is read (read_offer),
// the receiver's rules decide what becomes of it (decide), and the decision
// is carried out (carry_out): a refusal reported, or the output opened.

// What one file's offer asks for: its information block and the flags of
// its ZFILE header (none in YMODEM), with the receiver's own management
// option (-+, -p) in place of the sender's.  It lives for the offer alone:
// the settings and the session's record of the header stay as they are.
struct Offer {
  char* name;         // in the block: the name as it is written here
  int conversion;     // ZF0: 0, ZCBIN, ZCNL or ZCRESUM
  int management;     // ZF1, or LocalManagement when that is set (low five bits: the kind)
  bool resume;        // the caller may ask the sender about a kept copy of the file
  bool copy_differs;  // the caller asked, and the kept copy is no start of the file
};

// Reads the offer in the first `length` bytes of `block` into *offer (all
// but `resume`) and into the per-file state, started afresh: the length,
// time and mode of the information text when there is one, else the name
// flattened; a YMODEM name folded to lower case.  OK; ERROR after the
// message when the name has no end within `length` or does not fit
// OutputName.
int read_offer(uint8_t* block, int length, Offer* offer) {
  std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
  if (size > receiver_limits::kBlockData) size = receiver_limits::kBlockData;
  const auto* end = static_cast<const uint8_t*>(std::memchr(block, 0, size));
  if (end == nullptr) {
    std::fprintf(stderr, "\r\n%s: file name without an end refused\r\n", Progname);
    FileRefusal = Refusal::Name;
    return ERROR;
  }
  char* name = reinterpret_cast<char*>(block);
  summary_begin(name);
  std::size_t name_length = static_cast<std::size_t>(end - block);
  if (name_length >= receiver_limits::kOutputName) {
    report_refused("file name too long", name, Refusal::NameTooLong);
    return ERROR;
  }
  reset_file_state();
  std::size_t info_at = name_length + 1;
  if (info_at < size && block[info_at] != 0) {
    read_information(block + info_at, size - info_at);
    if (Verbose >= kShowRetries) {
      std::fprintf(stderr, "Incoming: %s %ld %lo %o\n", shown_name(name).text, RemainingLength,
                   static_cast<unsigned long>(FileModTime), static_cast<unsigned>(IncomingMode));
    }
  } else {
    flatten_name(name);
  }
  if (!ZmodemSeen && LowerCaseNames && (IncomingMode & kFileTypeBits) == 0) fold_case(name);
  offer->name = name;
  offer->conversion = ConversionOption;
  offer->management = LocalManagement != 0 ? LocalManagement : ManagementOption;
  return OK;
}

// What becomes of an offered file.
enum class Verdict {
  Violation,  // restricted mode: the name climbs or leaves the public spool; the program ends
  Unsafe,     // the name may not be written (unsafe_name_reason): the file fails
  Resume,     // a kept copy may be continued, once the sender's copy is found the same
  Differs,    // the kept copy the sender asked to continue differs, and there is no leave to replace it: it fails
  Exists,     // the name exists and nothing gives leave to replace it: the file is skipped
  Intrusion,  // restricted mode, with leave: an existing file is never touched; the program ends
  Open,       // the output is opened
};

struct Decision {
  Verdict verdict;
  const char* why;    // Unsafe: the reason, for the message and the summary line
  OutputMode mode;    // Open: how the output is opened
  bool binary;        // the data is stored unchanged (or as text)
  FileIdentity kept;  // Resume: the copy that is continued
};

// Binary or text, the later rule winning: -a without -b asks for text, so
// does the sender's ZCNL without -b; the sender's ZCBIN and a mode with
// file-type bits ask for binary.
bool stored_unchanged(const Offer& offer) {
  bool binary = !ForceAscii || ForceBinary;
  if (!ForceBinary && offer.conversion == ZCNL) binary = false;
  if (offer.conversion == ZCBIN) binary = true;
  if ((IncomingMode & kFileTypeBits) != 0) binary = true;
  return binary;
}

// -y or the sender's ZMCLOB: an existing file may be replaced (or added to).
bool leave_to_replace(const Offer& offer) { return OverwriteFiles || (offer.management & ZMMASK) == ZMCLOB; }

// The sender's ZMAPND (the whole byte), unless it sends ZCBIN.
bool append_asked(const Offer& offer) { return offer.conversion != ZCBIN && offer.management == ZMAPND; }

// A regular file of the name that an interrupted transfer left shorter than
// the length now announced may be continued, when it is stored unchanged
// and nothing forbids touching it: restricted mode, -p or the sender's
// ZMPROT, -D.  *kept is that copy.  (One with another name is refused when
// it is opened.)
bool may_continue(const Offer& offer, bool binary, FileIdentity* kept) {
  bool protect = (offer.management & ZMMASK) == ZMPROT;
  if (RestrictedShell || protect || DiscardOutput || !binary || !LengthAnnounced) return false;
  return look_up_output(offer.name, true, kept) == NameKind::Regular && kept->size < RemainingLength;
}

bool exists(const char* name) { return look_up_output(name, true, nullptr) != NameKind::Missing; }

// How a file the rules let through is opened: nothing at all under -D; in
// restricted mode or without leave, a new file only (the exclusive creation
// repeats the existence test, so a file that appears meanwhile is safe);
// otherwise one that replaces an existing file once it is whole, or adds to
// it when the sender asks.
OutputMode open_mode(const Offer& offer) {
  if (DiscardOutput) return OutputMode::Discard;
  if (RestrictedShell || !leave_to_replace(offer)) return OutputMode::Create;
  return append_asked(offer) ? OutputMode::Append : OutputMode::Replace;
}

// The receiver's rules for an offered file, in the order they apply: the
// first that matches decides.  They look at what the name is now and change
// nothing.
Decision decide(const Offer& offer) {
  Decision d{};
  d.binary = stored_unchanged(offer);
  if (RestrictedShell && restricted_name_violation(offer.name)) {
    d.verdict = Verdict::Violation;
  } else if ((d.why = unsafe_name_reason(offer.name)) != nullptr) {
    d.verdict = Verdict::Unsafe;
  } else if (offer.resume && may_continue(offer, d.binary, &d.kept)) {
    d.verdict = Verdict::Resume;
  } else if (!leave_to_replace(offer) && exists(offer.name)) {
    d.verdict = offer.copy_differs ? Verdict::Differs : Verdict::Exists;
  } else if (RestrictedShell && exists(offer.name)) {
    d.verdict = Verdict::Intrusion;
  } else {
    d.verdict = Verdict::Open;
    d.mode = open_mode(offer);
  }
  return d;
}

// The name the output goes under, and at kShowRetries how it is received.
void announce(const Offer& offer, bool binary) {
  set_output_name(offer.name);
  if (Verbose >= kShowRetries) {
    std::fprintf(stderr, "Receiving %s %s %s\n", shown_name(offer.name).text, binary ? "BIN" : "ASCII",
                 append_asked(offer) ? "a" : "w");
  }
}

// A kept copy opened at its end, before the sender is asked about it: the
// copy that is compared is the one that is continued, and a copy that
// cannot be continued (one with another name, one that may not be written)
// is never asked about.
int open_kept_copy(const Offer& offer, const FileIdentity& copy, FileIdentity* kept) {
  set_output_name(offer.name);
  int opened = open_named(offer.name, true, OutputMode::Resume, &copy);
  if (opened != OK) return opened;
  *kept = copy;
  return RESUMABLE;
}

// A refusal of a file that could not be written whole, or not as the
// sender asks: the name, why, and what becomes of it.  ERROR.
int refuse_file(const char* name, const char* why, const char* outcome, Refusal code) {
  std::fprintf(stderr, "\r\n%s: %s: %s, %s\r\n", Progname, shown_name(name).text, why, outcome);
  refuse_for(why, code);
  return ERROR;
}

// The decision carried out: a refusal said, or the output opened.  Returns
// what process_file_info does.
int carry_out(const Offer& offer, const Decision& d, FileIdentity* kept) {
  FileIsBinary = d.binary;
  switch (d.verdict) {
    case Verdict::Violation: return refuse_violation();
    case Verdict::Unsafe: report_refused(d.why, offer.name, Refusal::Name); return ERROR;
    case Verdict::Resume: return open_kept_copy(offer, d.kept, kept);
    case Verdict::Differs:
      return refuse_file(offer.name, "the copy here differs from the sender's file", "kept as it is",
                         Refusal::CopyDiffers);
    case Verdict::Exists: report_exists(offer.name); return ZSKIP;
    case Verdict::Intrusion: announce(offer, d.binary); return refuse_existing_restricted(offer.name);
    case Verdict::Open: announce(offer, d.binary); return open_named(offer.name, true, d.mode);
  }
  return ERROR;
}

long read_kept_copy(void* fd, uint8_t* data, std::size_t size) {
  return read_output(*static_cast<int*>(fd), data, size);
}

}  // namespace

int process_file_info(uint8_t* block, int length, FileIdentity* kept, EarlierCopy earlier) {
  Offer offer{};
  FileRefusal = Refusal::None;
  if (read_offer(block, length, &offer) != OK) return ERROR;
  offer.resume = kept != nullptr;
  offer.copy_differs = earlier == EarlierCopy::Differs;
  return carry_out(offer, decide(offer), kept);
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
  std::fprintf(stderr, "\r\n%s: cannot write %s: %s\r\n", Progname, shown_name(OutputName).text,
               std::strerror(OutputErrno));
  refuse_for(std::strerror(OutputErrno), refusal_of(OutputErrno, Refusal::CannotWrite));
  return ERROR;
}

int check_path(const char* name, bool announced) {
  if (!RestrictedShell) return OK;
  // Looked up as the output walks it, so that what lies at the far end of a
  // link (outside, for an announced name) never changes the answer.
  if (look_up_output(name, announced, nullptr) != NameKind::Missing) return refuse_existing_restricted(name);
  return check_restricted_name(name);
}

void resume_output(const FileIdentity& kept) {
  if (Verbose >= kShowRetries) {
    std::fprintf(stderr, "Resuming %s at %lld\n", shown_name(OutputName).text, static_cast<long long>(kept.size));
  }
}

bool partial_crc(const FileIdentity& kept, uint32_t* crc) {
  int in = open_output_for_reading(OutputName, kept);
  if (in < 0) return false;
  uint64_t length = static_cast<uint64_t>(kept.size);
  FileCrc got = file_crc32(length, read_kept_copy, &in);
  close_output_for_reading(in);
  *crc = got.crc;
  return got.covered == length;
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
    std::fprintf(stderr, "\r\n%s: cannot set the time of %s: %s\r\n", Progname, shown_name(OutputName).text,
                 std::strerror(time_errno));
  }
  if (failed == OutputStep::None) {
    summary_end(FileEnd::Arrived);
    return OK;
  }
  std::fprintf(stderr, "\r\n%s: cannot %s %s: %s\r\n", Progname, step_name(failed), shown_name(OutputName).text,
               std::strerror(OutputErrno));
  refuse_for(std::strerror(OutputErrno), refusal_of(OutputErrno, Refusal::CannotWrite));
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
