// SPDX-License-Identifier: MIT
#include "receiver/zreceive.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/limits.h"
#include "receiver/progress.h"
#include "receiver/settings.h"
#include "receiver/summary.h"

namespace receiver {
namespace {

using receiver_limits::kBlockData;

constexpr int kFileFailed = ERROR;

void ask_from(int64_t position) {
  store_position(static_cast<uint32_t>(position));
  zshhdr(ZRPOS, OutHeader);
}

void ignore_subpacket() { (void)zrdata(BlockBuffer, static_cast<int>(kBlockData)); }

// The sender's answer to a ZCRC request: ZCRC (its CRC in InPosition), ZCAN
// (the sender cancelled), or ERROR when it must be asked again (no answer, a
// damaged header, the offer repeated, or only other headers: they are passed
// over, up to kStrayHeaders of them).  The whole wait lasts at most as long
// as one header wait, whatever comes meanwhile.
int await_crc_answer() {
  constexpr int kNone = 0;  // no frame type this wait ends with
  long long outer = bound_reads(header_wait_ms());
  int answer = kNone;
  for (int strays = 1; answer == kNone; ++strays) {
    int c = zgethdr(InHeader, 0);
    switch (c) {
      case ZCRC:
      case ZCAN: answer = c; break;
      case ZFILE:
        ignore_subpacket();  // the offer again: ask again
        answer = ERROR;
        break;
      case TIMEOUT:
      case ERROR: answer = ERROR; break;
      default:  // a stray header: passed over, up to a point
        if (strays == receiver_limits::kStrayHeaders) answer = ERROR;
        break;
    }
  }
  restore_read_bound(outer);
  return answer;
}

// Whether the sender's copy of the bytes kept here (the `kept` copy) has
// the same CRC-32: a ZCRC request whose count covers exactly that many.
enum class Copy {
  Same,       // the sender's first bytes have the copy's CRC
  Differs,    // they do not
  Unknown,    // no answer came, or the copy could not be read
  Cancelled,  // the sender cancelled
};

Copy partial_copy_matches(const FileIdentity& kept) {
  uint32_t mine = 0;
  bool have_mine = false;
  for (int ask = 0; ask < receiver_limits::kResumeAsks; ++ask) {
    // A count of N covers the first N - 1 bytes.
    store_position(static_cast<uint32_t>(kept.size + 1));
    zshhdr(ZCRC, OutHeader);
    // Ours is worked out while the sender works out its own.
    if (ask == 0) have_mine = partial_crc(kept, &mine);
    if (!have_mine) return Copy::Unknown;
    switch (await_crc_answer()) {
      case ZCRC: return InPosition == mine ? Copy::Same : Copy::Differs;
      case ZCAN: return Copy::Cancelled;
      default: break;  // asked again
    }
  }
  return Copy::Unknown;
}

// Opens the output for the file in BlockBuffer: continuing an earlier copy
// when the sender asks to resume and that copy matches.  OK, ZSKIP (the
// rules for an existing file refuse it), ERROR (it cannot be taken; also a
// copy that differs, unless there is leave to replace it), REFUSED, or ZCAN
// (the sender cancelled while asked for its CRC: the copy stays as it is).
// *start is where the data begins.
int open_offered_file(int64_t* start) {
  *start = 0;
  int length = ReceivedLength;
  uint8_t offer[receiver_limits::kBlockBuffer];
  std::memcpy(offer, BlockBuffer, sizeof offer);
  FileIdentity kept{};
  int result = process_file_info(BlockBuffer, length, ConversionOption == ZCRESUM ? &kept : nullptr);
  if (result != RESUMABLE) return result;
  Copy copy = partial_copy_matches(kept);
  if (copy == Copy::Same) {
    resume_output(kept);
    *start = kept.size;
    return OK;
  }
  (void)close_abandoned_output();  // the copy as it was
  if (copy == Copy::Cancelled) return ZCAN;
  // Not the same file: the rules for an existing file apply, and a copy
  // known to differ that may not be replaced fails the file.
  std::memcpy(BlockBuffer, offer, sizeof offer);
  return process_file_info(BlockBuffer, length, nullptr,
                           copy == Copy::Differs ? EarlierCopy::Differs : EarlierCopy::Unknown);
}

// States of gwfile, in the order a file's data travels.
enum class Step {
  Open,            // the file information in BlockBuffer: the output opened (or resumed), or the file refused
  Unwritable,      // the file cannot be taken: it fails, and the session goes on without it
  Refuse,          // the file is refused here: ZSKIP goes out in place of the next ZRINIT
  Ask,             // ZRPOS from the received position; a pass over what is left of the frame starts
  PassOver,        // what is left of the frame the sender abandons, until the ZDATA asked for (pass_over)
  InterruptAgain,  // passing over, the abandoned frame asks for an answer and goes on: the attention string
  AskAgain,        // passing over, the abandoned frame asks for an answer: ZRPOS again
  Header,          // the next header (read_header)
  DropSubpacket,   // the subpacket after a repeated offer, read and dropped; then ask again
  Interrupt,       // the attention string; then ask again
  Frame,           // a ZDATA frame at the received position: its subpackets (receive_frame)
  Close,           // ZEOF at the received position: the file is complete
  SenderSkipped,   // ZSKIP: the sender skips the file
  Failed,          // the file fails: one message for the result that ended it
  Done,            // the result is known
};

// The call whose result ended a file, for the one message that says so.
enum class Cause {
  Header,     // "gwfile: zgethdr returned %d"
  Subpacket,  // "gwfile: zrdata returned %d"
  Close,      // "gwfile: closeit returned <> 0"
  Write,      // "<Progname>: writing <name> failed", after write_block's own reason
  StaleData,  // a ZDATA from another position took the last retry: no message
};

// One pass over an abandoned frame, from a ZRPOS: its bounds, and the
// answers it has given the frame's own requests.
struct PassOverRound {
  uint64_t start = 0;           // input_taken() at the ZRPOS
  long long budget = 0;         // bytes it may pass over
  long long asked_at = 0;       // line_clock_ms() at the ZRPOS
  long long last_ask = 0;       // and at the last one sent again
  uint64_t last_ask_taken = 0;  // input_taken() then
  long long deadline = 0;       // line_clock_ms() beyond which it asks again with a retry
  int reasks = 0;               // ZRPOS sent again in this round
};

// What gwfile keeps about the file under way.
struct Reception {
  int result = kFileFailed;                     // gwfile's result, once Done
  int64_t position = 0;                         // bytes received and written: where the data goes on
  int retries = receiver_limits::kFileRetries;  // errors left; full again after every good subpacket
  int stray_headers = 0;                        // headers in a row that brought no data
  int empty_subpackets = 0;                     // good subpackets in a row that held no data
  // The sender streams: in this file it sent more than kBlockData bytes
  // without stopping for an answer (a ZCRCW), which one that stops at the
  // end of every frame never does, whatever its subpackets' ends.  After a
  // ZRPOS what it still sends of the frame it abandons is passed over, and
  // asked again where it asks.  A sender that stops at every frame's end is
  // answered as each header comes.
  bool streaming = false;
  int64_t unanswered = 0;  // bytes since the frame began or the last ZCRCW
  // A ZEOF from another position came since the last ZRPOS or good
  // subpacket: the sender may not have heard the ZRPOS, and the next such
  // ZEOF asks again.
  bool stale_eof = false;
  // Bytes of abandoned frames that may still be passed over after a ZRPOS;
  // full again after every good subpacket (pass_over).
  long long pass_over_left = receiver_limits::kPassOverBytes;
  PassOverRound round;
  // How long the sender took to answer the last ZRPOS that was not sent
  // again (until the ZDATA asked for came), ms; -1 before the first.  What
  // the abandoned stream asks sooner than that after a ZRPOS it asked
  // before the sender could have heard it.
  long long answer_ms = -1;
  // Where a subpacket in doubt (two that a lost ZDLE may have joined) was
  // last refused: it is asked for once more, and taken when it comes in
  // doubt again from there, as data that happens to look so does.
  int64_t doubted_at = -1;
  Cause cause = Cause::Header;  // with Step::Failed: what ended the file,
  int failed_result = 0;        // and the result it printed
};

Step fail(Reception* r, Cause cause, int result) {
  r->cause = cause;
  r->failed_result = result;
  return Step::Failed;
}

Step done(Reception* r, int result) {
  r->result = result;
  return Step::Done;
}

// Takes a retry for `result`: on to `next`, or the file fails when none was
// left.
Step retry(Reception* r, Cause cause, int result, Step next) {
  if (--r->retries >= 0) return next;
  return fail(r, cause, result);
}

void report_failure(const Reception& r) {
  switch (r.cause) {
    case Cause::Header: log_verbose("gwfile: zgethdr returned %d", r.failed_result); break;
    case Cause::Subpacket: log_verbose("gwfile: zrdata returned %d", r.failed_result); break;
    case Cause::Close: log_verbose("gwfile: closeit returned <> 0"); break;
    case Cause::Write:
      std::fprintf(stderr, "\r\n%s: writing %s failed\r\n", Progname, shown_name(OutputName).text);
      break;
    case Cause::StaleData: break;
  }
}

// A ZEOF from another position than the received one.  The first since the
// last ZRPOS is passed over: it ends data from before that ZRPOS, which is
// coming again.  Another one means the sender did not hear the ZRPOS and
// waits for an answer: it is asked again.
Step stale_eof(Reception* r) {
  RetryCount = 0;
  if (!r->stale_eof) {
    r->stale_eof = true;
    return Step::Header;
  }
  return retry(r, Cause::Header, ZEOF, Step::Ask);
}

// Where a header leads once it counts: `c` is the header type or the result
// of zgethdr, an end code already taken as ERROR.  A ZNAK (the sender could
// not read what was sent last) and silence draw the ZRPOS again at once.
Step after_header(Reception* r, int c) {
  switch (c) {
    case ZFILE:  // the sender repeated its offer
      return Step::DropSubpacket;
    case ZNAK:
    case TIMEOUT: return retry(r, Cause::Header, c, Step::Ask);
    case ZCRC:  // a late answer to the question about an earlier copy
      return Step::Header;
    case ZSKIP: return Step::SenderSkipped;
    case ERROR: return retry(r, Cause::Header, c, Step::Interrupt);
    case ZEOF:
      if (same_position(r->position, InPosition)) return Step::Close;
      return stale_eof(r);
    case ZDATA:
      if (!same_position(r->position, InPosition)) return retry(r, Cause::StaleData, c, Step::Interrupt);
      r->stray_headers = 0;
      r->unanswered = 0;
      return Step::Frame;
    default: return fail(r, Cause::Header, c);
  }
}

// A header or result of zgethdr that counts.
Step take_header(Reception* r, int c) {
  // A sender that offers the file again and again, or sends stale ZEOFs for
  // ever, is given up like one that never answers.
  if (++r->stray_headers > receiver_limits::kStrayHeaders) return fail(r, Cause::Header, c);
  // A header start in noise or in the data of that frame, cut off by a
  // subpacket's end code: a damaged header, not a reason to give up.
  return after_header(r, is_end_event(c) ? ERROR : c);
}

Step read_header(Reception* r) { return take_header(r, zgethdr(InHeader, 0)); }

// ZRPOS from the received position, and a pass over what is left of the
// frame the sender abandons, until the ZDATA asked for: the rest of the
// subpacket that went wrong, and when it streams a window of subpackets, a
// ZDATA or ZEOF from before it saw the ZRPOS, the damaged headers and end
// codes they make.  It lasts kPassOverWaits time-outs at most, and passes
// over kPassOverBytes between two good subpackets, and once they are used
// up the header reader's own allowance each time.
Step ask(Reception* r) {
  ask_from(r->position);
  r->stale_eof = false;
  const long long ordinary = static_cast<long long>(ReceiveWindow) + Baudrate;
  r->round.start = r->round.last_ask_taken = input_taken();
  r->round.budget = r->pass_over_left > ordinary ? r->pass_over_left : ordinary;
  r->round.asked_at = r->round.last_ask = line_clock_ms();
  r->round.deadline = r->round.asked_at + 100LL * ReadTimeout * receiver_limits::kPassOverWaits;
  r->round.reasks = 0;
  return Step::PassOver;
}

// ZRPOS again, in the same pass.
Step ask_once_more(Reception* r) {
  ask_from(r->position);
  r->round.last_ask = line_clock_ms();
  r->round.last_ask_taken = input_taken();
  return Step::PassOver;
}

// The abandoned frame asks for an answer: it has the ZRPOS again, so that
// one that was lost on its way costs a request's spacing, not a time-out.
// Not for a request that comes sooner after the last ZRPOS than the sender
// took to answer one, or within kAskAgainBytes of it (the first subpacket
// of a frame answered at its header, the rest of the one that went wrong):
// it was sent before the sender could have heard, and tells nothing (a
// sender that acts on each ZRPOS would only start over twice).  A frame that
// asks more often than kPassOverAsks times in one round is not answered
// again in it.
Step ask_again(Reception* r, Step next) {
  if (r->round.reasks >= receiver_limits::kPassOverAsks) return Step::PassOver;
  if (line_clock_ms() - r->round.last_ask < r->answer_ms) return Step::PassOver;
  if (input_taken() - r->round.last_ask_taken < receiver_limits::kAskAgainBytes) return Step::PassOver;
  ++r->round.reasks;
  return next;
}

// What passing over a streaming sender's frame met, `c` from
// zgethdr_passing.  Passed over without a retry: the frame's data, damaged
// headers, the subpacket ends that ask nothing, and a frame or an end from
// before the ZRPOS (a few at most, so an endless run of them counts like any
// header that brings no data).  Where the frame asks for an answer (ZCRCQ,
// ZCRCW, ZEOF) the ZRPOS goes again.  Every other header counts as it would
// anywhere.
Step passed_over_stream(Reception* r, int c) {
  switch (c) {
    case GOT_ZCRCQ: return ask_again(r, Step::InterruptAgain);  // the frame goes on
    case GOT_ZCRCW: return ask_again(r, Step::AskAgain);        // the sender waits
    case GOT_ZCRCG:
    case GOT_ZCRCE:
    case ERROR: return Step::PassOver;
    case ZDATA:
    case ZEOF:
      if (same_position(r->position, InPosition)) return take_header(r, c);
      if (++r->stray_headers > receiver_limits::kStrayHeaders) return fail(r, Cause::Header, c);
      return c == ZEOF ? ask_again(r, Step::AskAgain) : Step::PassOver;
    default: return take_header(r, c);
  }
}

// What came after a ZRPOS to a sender that stops at the end of every frame.
// It reads the ZRPOS once the frame that went wrong is out, so the end of
// that frame (and of a frame from elsewhere, answered already) is passed
// over: answered, it would make the sender start over twice, and each of the
// two resends breed two more.  Every header is answered as it comes.
Step passed_over_frame(Reception* r, int c) {
  if (is_end_event(c)) return Step::PassOver;
  Step next = take_header(r, c);
  return next == Step::Header ? Step::PassOver : next;
}

// One step of the pass-over that ask started: the next header or subpacket
// end, within the round's bytes and time.  Bytes and time used up ask again
// with a retry.
Step pass_over(Reception* r) {
  const uint64_t before = input_taken();
  const long long left = r->round.budget - static_cast<long long>(before - r->round.start);
  const long long now = line_clock_ms();
  if (left <= 0 || now >= r->round.deadline) return retry(r, Cause::Header, ERROR, Step::Interrupt);
  long long outer = bound_reads(r->round.deadline - now);
  int c = zgethdr_passing(InHeader, left);
  restore_read_bound(outer);
  long long used = static_cast<long long>(input_taken() - before);
  r->pass_over_left = used < r->pass_over_left ? r->pass_over_left - used : 0;
  Step next = r->streaming ? passed_over_stream(r, c) : passed_over_frame(r, c);
  if (next == Step::Frame && r->round.reasks == 0) r->answer_ms = line_clock_ms() - r->round.asked_at;
  return next;
}

// The second chance of a subpacket in doubt: the first time it comes from a
// position it is refused as ERROR; when it comes in doubt again from there
// it is taken.
int refuse_first_doubt(Reception* r, int end) {
  if (!is_end_event(end) || !SubpacketInDoubt || r->doubted_at == r->position) return end;
  log_retry("Subpacket in doubt");
  r->doubted_at = r->position;
  return ERROR;
}

// A good subpacket: written, counted, and acknowledged where its end code
// asks for it.  Frame while the frame goes on, Header after its last one.
Step take_subpacket(Reception* r, int end) {
  r->retries = receiver_limits::kFileRetries;
  r->pass_over_left = receiver_limits::kPassOverBytes;
  r->stale_eof = false;
  r->unanswered = end == GOT_ZCRCW ? 0 : r->unanswered + ReceivedLength;
  if (r->unanswered > static_cast<int64_t>(kBlockData)) r->streaming = true;
  // A sender that sends nothing but empty subpackets, in one frame or in
  // frame after frame, would hold the file for ever.
  r->empty_subpackets = ReceivedLength == 0 ? r->empty_subpackets + 1 : 0;
  if (r->empty_subpackets > receiver_limits::kEmptySubpackets) return fail(r, Cause::Subpacket, end);
  r->position += ReceivedLength;
  if (end == GOT_ZCRCW || end == GOT_ZCRCQ) {
    // The sender waits for this answer, or counts on it: one write, at
    // once, before the data is written.  The file's own answer (ZRINIT after
    // ZEOF) still waits until it is whole on disk.
    store_position(static_cast<uint32_t>(r->position));
    zshhdr_queued(ZACK, OutHeader);
    if (end == GOT_ZCRCW) send_byte(XON);
    flush_output();
  }
  if (write_block(BlockBuffer, ReceivedLength) != OK) return fail(r, Cause::Write, end);
  show_zmodem_progress(r->position);
  return end == GOT_ZCRCW || end == GOT_ZCRCE ? Step::Header : Step::Frame;
}

Step after_subpacket(Reception* r, int end) {
  switch (end) {
    case GOT_ZCRCE:
    case GOT_ZCRCG:
    case GOT_ZCRCQ:
    case GOT_ZCRCW: return take_subpacket(r, end);
    case ZCAN:  // the sender cancelled
    case CARRIER_LOST: return fail(r, Cause::Subpacket, end);
    case ERROR:  // bad CRC, a bad or over-long subpacket
      return retry(r, Cause::Subpacket, end, Step::Interrupt);
    case TIMEOUT: return retry(r, Cause::Subpacket, end, Step::Ask);
    default: return Step::Ask;
  }
}

// The subpackets of a ZDATA frame, until its end asks for a header
// (Header), the data must be asked for again (Ask, Interrupt), or the file
// fails (Failed).
Step receive_frame(Reception* r) {
  Step next = Step::Frame;
  while (next == Step::Frame) {
    int end = refuse_first_doubt(r, zrdata(BlockBuffer, static_cast<int>(kBlockData)));
    next = after_subpacket(r, end);
  }
  return next;
}

// The offered file opened (then its data is asked for), or why not.
Step open_file(Reception* r) {
  switch (open_offered_file(&r->position)) {
    case OK: return Step::Ask;
    case REFUSED: return done(r, REFUSED);
    case ZCAN: return fail(r, Cause::Header, ZCAN);  // while asked for its CRC
    case ZSKIP: return Step::Refuse;
    default: return Step::Unwritable;
  }
}

Step close_file(Reception* r) {
  if (closeit() != OK) return fail(r, Cause::Close, ERROR);
  log_verbose("gwfile: normal EOF");
  return done(r, ZEOF);
}

}  // namespace

int gwfile() {
  progress_restart();
  Reception r;
  Step step = Step::Open;
  while (step != Step::Done) {
    switch (step) {
      case Step::Open: step = open_file(&r); break;
      case Step::Unwritable:
        // A file that did not arrive is never reported as success: the
        // run ends with the status of a failed transfer, and the ZSKIP
        // says why where it may.
        ExitCode = 128;
        SkipRefusal = FileRefusal;
        summary_end(FileEnd::Failed);
        step = Step::Refuse;
        break;
      case Step::Refuse:
        summary_end(FileEnd::Skipped);
        InitHeaderType = ZSKIP;
        step = done(&r, ZSKIP);
        break;
      case Step::Ask: step = ask(&r); break;
      case Step::PassOver: step = pass_over(&r); break;
      case Step::InterruptAgain:
        send_attention(AttentionString);
        step = Step::AskAgain;
        break;
      case Step::AskAgain: step = ask_once_more(&r); break;
      case Step::Header: step = read_header(&r); break;
      case Step::DropSubpacket:
        ignore_subpacket();
        step = Step::Ask;
        break;
      case Step::Interrupt:
        send_attention(AttentionString);
        step = Step::Ask;
        break;
      case Step::Frame: step = receive_frame(&r); break;
      case Step::Close: step = close_file(&r); break;
      case Step::SenderSkipped:
        summary_end(FileEnd::Skipped);
        (void)close_skipped();
        log_verbose("gwfile: Sender SKIPPED file");
        step = done(&r, ZSKIP);
        break;
      case Step::Failed:
        report_failure(r);
        // A file the output failed to take: where it may, the sender hears
        // why before the transfer is cancelled.
        if (r.cause == Cause::Write || r.cause == Cause::Close) send_refusal(FileRefusal);
        step = done(&r, kFileFailed);
        break;
      case Step::Done: break;
    }
  }
  return r.result;
}

int receive_files() {
  for (;;) {
    int result = gwfile();
    if (result == REFUSED) return REFUSED;
    if (result != ZEOF && result != ZSKIP) return ERROR;
    switch (zmodem_handshake()) {
      case ZFILE: break;
      case ZCOMPL: return OK;
      default: return ERROR;
    }
  }
}

}  // namespace receiver
