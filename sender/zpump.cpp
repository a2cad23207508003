// SPDX-License-Identifier: MIT
#include "sender/zpump.h"

#include <cstdio>
#include <cstring>

#include "common/results.h"
#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/limits.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/progress.h"
#include "sender/settings.h"
#include "sender/zflight.h"
#include "sender/zinterrupt.h"
#include "sender/zlength.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

// States of the pump, in the order the data travels.
enum class Pump {
  FrameStart,  // a frame starts at SendPos: its ZDATA header, or the start made ready goes out
  Sending,     // data going out: the next subpacket (streaming: once it fits the queue and nothing was said)
  WindowFull,  // the window is full: inside the open frame, a ZCRCQ asks for the ZACK the sender waits for
  Waiting,     // the frame ended with ZCRCW or was given up: the receiver's answer
  EndOfData,   // the last subpacket went: ZEOF at SendPos and the receiver's answer
  Finish,      // d->result says how the data ended
};

// The longest a subpacket takes in the queue.
constexpr std::size_t kLongestSubpacket = frame_limits::longest_subpacket(sender_limits::kTxBuffer);

// While streaming, the first subpacket of a frame asks for its answer: its
// round trip is the line's own (sender/zflight.h).
Allowance fresh_allowance() { return {static_cast<int>(Rxbuflen), 0, Streaming}; }

// The data ends.  When it fails, the session ends with it: nothing more of
// the data reaches the far end, neither what is queued nor what the device
// holds (the cancel that follows goes at once).
Pump finish(DataStream* d, int result) {
  d->result = result;
  if (result == ERROR) (void)drop_output();
  return Pump::Finish;
}

// The end of a subpacket of `n` bytes (`last`: the last of the input), by
// the first rule that applies: each allowance is charged only when its rule
// is reached.  A stream does not stop after a ZRPOS: its first subpacket
// asks for its answer as every frame's first does.
int choose_subpacket_end(int n, bool last, Allowance* allowance) {
  if (last) return ZCRCE;
  if (!Streaming && SendPos == LastSyncPos) return ZCRCW;  // the first subpacket after a ZRPOS
  if (Rxbuflen != 0) {
    allowance->buffer_credit -= n;
    if (allowance->buffer_credit <= 0) return ZCRCW;  // the receiver's buffer is full
  }
  if (Txwindow == 0) return ZCRCG;
  if (allowance->first_asks) {
    allowance->first_asks = false;
    return ZCRCQ;
  }
  allowance->window_spacing += static_cast<uint32_t>(n);
  if (allowance->window_spacing < flight_spacing()) return ZCRCG;
  allowance->window_spacing = 0;
  return ZCRCQ;
}

// A subpacket ending at SendPos went into the queue with `end`, after
// `bytes` of data queued before its end code (since the queue was last
// empty): one that asks for an answer is told to what is in flight, and
// while streaming goes out at once, so that its time is when it went.
void asked_with(int end, std::size_t bytes) {
  if (end != ZCRCQ && end != ZCRCW) return;
  flight_requested(SendPos, end == ZCRCQ ? Request::Zcrcq : Request::Zcrcw, bytes);
  if (Streaming) write_output_watching();
}
void sent_subpacket(const DataStream* d, int end) {
  asked_with(end, static_cast<std::size_t>(SendPos - d->queued_from));
}

// The window is full: what was sent beyond the receiver's last acknowledged
// offset reaches the window (Txwindow, or what the line needs while it
// follows the line; never, without a window).  The one place that decides
// it.
bool window_full() {
  if (Txwindow == 0) return false;
  const uint32_t window = flight_window();
  if (static_cast<uint32_t>(SendPos - AckedPos) < window) {
    log_verbose("window = %ld", static_cast<long>(SendPos - AckedPos));
    return false;
  }
  log_verbose("%ld window >= %u", static_cast<long>(SendPos - AckedPos), window);
  return true;
}

// The next blklen bytes of the input into TxBuffer: their count, or -1 when
// the input failed (a ZEOF now would pass a shortened file off as complete).
int read_data() {
  int n = static_cast<int>(read_input(TxBuffer, static_cast<std::size_t>(blklen)));
  return n < blklen && !check_input() ? -1 : n;
}

// The next subpacket's data in TxBuffer: what was read ahead for it, or read
// now.
int next_data(NextFrame* next) {
  int n = next->read_ahead ? next->n : read_data();
  next->read_ahead = false;
  return n;
}

// Ready for the answer to a ZCRCW: the next frame's ZDATA header and first
// subpacket, as a frame start after a ZACK would send them, into the frame's
// own buffer; the progress line shows them as sent.
void make_next_frame_ready(NextFrame* next) {
  next->ready = false;
  next->writer = writer_into(next->bytes, sizeof next->bytes);
  uint8_t header[4];
  store_position(header, static_cast<uint32_t>(SendPos));
  zsbhdr(&next->writer, ZDATA, header);
  next->n = read_data();
  next->read_ahead = true;  // a failed read stays failed: it is not made again
  if (next->n < 0) return;
  next->last = next->n < blklen;
  next->allowance = fresh_allowance();
  next->end = choose_subpacket_end(next->n, next->last, &next->allowance);
  zsdata(&next->writer, TxBuffer, next->n, next->end);
  show_zmodem_progress(SendPos + next->n);
  next->ready = !next->writer.cut;
}

// ZRINIT, the receiver ready for another file: the file is complete once a
// ZEOF at its end went out, which the ZRINIT answers (in the wait after it,
// or after a ZRPOS from before it sent the data again meanwhile).  Before
// that, the receiver is one started anew on the line, or one that gave the
// file up: it does not have the file, which fails.
Pump receiver_ready(DataStream* d) {
  if (d->eof_sent) return finish(d, OK);
  std::fprintf(stderr, "\r\n%s: the receiver is ready for another file before this one ended: the file is not sent\r\n",
               Progname);
  return finish(d, ERROR);
}

// Where the receiver's answer `r` leads once the frame is closed: a ZACK or
// a ZRPOS to a new frame from SendPos, the others end the data.  Only the
// ZACK at SendPos sends the frame start made ready; after a ZRPOS the data
// is read again from its position.
Pump after_answer(DataStream* d, int r) {
  if (r != ZACK) d->next.ready = false;
  if (r == ZRPOS) {
    d->next.read_ahead = false;
    if (length_after_error(SendPos)) d->counts.origin = SendPos;
  }
  switch (r) {
    case ZACK:
    case ZRPOS: return Pump::FrameStart;
    case ZRINIT: return receiver_ready(d);
    case ZSKIP: return finish(d, ZSKIP);
    default: close_input(); return finish(d, ERROR);
  }
}

// The frame closed with an empty ZCRCE before the answer is acted on.
Pump close_frame(DataStream* d, int r) {
  zsdata(TxBuffer, 0, ZCRCE);
  return after_answer(d, r);
}

// Where an interrupt finds the frame.
enum class Frame {
  Open,    // data going out, or a wait inside the frame: the receiver reads a subpacket
  Closed,  // the wait after a ZCRCW: the receiver reads a header
};

// A frame given up while open ends for the receiver at once: a ZDLE and a
// letter that escapes nothing spoil the subpacket (or header) it reads, so
// it asks for the data again from its last good byte now, not after a
// time-out of its own; the rest of the fill ends a header start cut off.
void cut_frame() {
  uint8_t* out = output_room(1 + sender_limits::kResyncFill);
  *out = ZDLE;
  std::memset(out + 1, 'x', sender_limits::kResyncFill);
  output_commit(out + 1 + sender_limits::kResyncFill);
}

// An interrupt gives the frame in progress up (a second one ends the
// program in take_interrupt): what is still queued, and a frame start made
// ready, never go out, and the receiver's next header puts both sides in
// step again; one the frame leaves open is cut where the line may carry it
// (line_extensions_on; not under -T, whose data is no subpacket), so that
// the receiver asks again at once rather than after its own time-out, and
// what the device holds of it goes no further.  The interrupt stays routed:
// one more, held back meanwhile, comes in with the wait for that header.
Pump give_up_frame(DataStream* d, Frame frame) {
  take_interrupt();
  if (frame == Frame::Open && InterruptTest == 0 && line_extensions_on()) {
    (void)drop_output();
    cut_frame();
  } else {
    discard_output();
  }
  d->next.ready = false;
  return Pump::Waiting;
}

// A ZRPOS cuts the stream: what is queued and what the device holds of it
// are of no use, and the cut could leave the receiver's reader inside a
// header start, which the fill ends.  The data goes again from SendPos.
Pump resync_stream(DataStream* d) {
  (void)drop_output();
  uint8_t* fill = output_room(sender_limits::kResyncFill);
  std::memset(fill, 'x', sender_limits::kResyncFill);
  output_commit(fill + sender_limits::kResyncFill);
  return after_answer(d, ZRPOS);
}

// The data ends otherwise (`r`: ZRINIT, ZSKIP, ERROR).  When the session
// ends with it (ERROR) nothing more goes out, not even the close of the
// frame; else the frame is closed.
Pump end_frame(DataStream* d, int r) {
  if (r == ERROR) return after_answer(d, r);
  discard_output();
  return close_frame(d, r);
}

// The receiver answered as it should (a ZACK or a ZRPOS counted): the waits
// that ran out before are forgotten.
void answered(DataStream* d) {
  d->timeouts = 0;
  d->asked_early = false;
}

// The stream started at the ZRPOS at `offset` had no answer when one was
// due: the ZRPOS is taken again, as though it had come once more (its
// complaint about that stream may have been passed over as a repeat, or the
// stream's start lost).  It is no answer of the receiver's: the waits that
// ran out still count.
Pump take_again(DataStream* d, int64_t offset) {
  log_verbose("no answer since the ZRPOS at %lld: it is taken again", static_cast<long long>(offset));
  InPosition = static_cast<uint32_t>(offset);
  Answer a = hear(&d->counts, ZRPOS);
  switch (a.heard) {
    case Heard::Repositioned: return resync_stream(d);
    case Heard::Ends: return end_frame(d, a.result);
    default: return Pump::WindowFull;
  }
}

// A wait for the receiver ran out (`early`: it was cut short at the time
// the answer was due): the receiver is asked again by what makes it answer
// whatever it last saw.  After a frame, the next frame goes out as though
// the ZACK had come (a receiver that lacks the frame before asks for it at
// once); after ZEOF, ZEOF again; in a full window, an empty ZCRCQ, or, early,
// the stream again from the last ZRPOS when nothing has answered it.  The
// kAsksAgain + 1st time-out in a row fails the file.
Pump ask_again(DataStream* d, Pump from, bool early) {
  if (early) {
    d->asked_early = true;
    int64_t offset = 0;
    if (from == Pump::WindowFull && resync_unanswered(&offset)) return take_again(d, offset);
  } else if (d->timeouts++ == sender_limits::kAsksAgain) {
    return after_answer(d, ERROR);
  }
  log_verbose("no answer: the receiver is asked again");
  switch (from) {
    case Pump::Waiting: return after_answer(d, ZACK);
    case Pump::WindowFull:
      zsdata(TxBuffer, 0, ZCRCQ);
      d->last_end = ZCRCQ;
      sent_subpacket(d, ZCRCQ);
      return Pump::WindowFull;
    default: return from;
  }
}

// Halved subpackets grow back after a clean stretch (sender/zlength.h); not
// while data read ahead waits, whose count was read at the old length.  The
// receiver's counts are whole subpackets from here on.
void grow_subpackets(DataStream* d) {
  if (d->next.read_ahead || !length_after_progress(AckedPos)) return;
  d->counts.origin = SendPos;
}

// What the subpacket just sent means for the frame.
Pump after_subpacket(DataStream* d) {
  if (InterruptPending != 0) return give_up_frame(d, Frame::Open);
  if (LineLost) return after_answer(d, CARRIER_LOST);  // nothing more reaches the receiver
  if (d->last_end == ZCRCW) {
    make_next_frame_ready(&d->next);
    return Pump::Waiting;
  }
  if (EndOfInput) {
    // The receiver now reads a header and acknowledges nothing, so a full
    // window is not waited for: the answer to the ZEOF covers all the data.
    interrupt_data_over();
    return Pump::EndOfData;
  }
  return window_full() ? Pump::WindowFull : Pump::Sending;
}

// A frame starts at SendPos; after a ZACK, the start made ready goes out as
// it would have now, and counts as the frame's first subpacket.
Pump frame_start(DataStream* d) {
  interrupt_data_goes_on();
  d->queued_from = SendPos;
  store_position(static_cast<uint32_t>(SendPos));  // also what a ZNAK carries from now on
  if (!d->next.ready) {
    zsbhdr(ZDATA, OutHeader);
    d->allowance = fresh_allowance();
    d->last_end = ZCRCG;
    return Pump::Sending;
  }
  NextFrame* next = &d->next;
  next->ready = false;
  next->read_ahead = false;
  (void)send_written(&next->writer);
  if (next->last) EndOfInput = true;
  d->allowance = next->allowance;
  d->last_end = next->end;
  SendPos += next->n;
  asked_with(next->end, static_cast<std::size_t>(next->n));
  return after_subpacket(d);
}

// Streaming: the queue is written, watching the line, until a subpacket fits.
enum class Room {
  Fits,     // a subpacket fits (or an interrupt came)
  Said,     // the receiver said something
  Stalled,  // the device took nothing for kWriteStallMs (reported)
};

Room make_room() {
  std::size_t queued = output_queued();
  while (queued + kLongestSubpacket > line_limits::kOutputBuffer && input_waiting() == 0 && InterruptPending == 0) {
    write_output_watching();
    if (output_queued() == queued && input_waiting() == 0 && InterruptPending == 0) break;  // the line failed
    queued = output_queued();
  }
  if (input_waiting() != 0) return Room::Said;
  if (queued + kLongestSubpacket > line_limits::kOutputBuffer && InterruptPending == 0) return Room::Stalled;
  return Room::Fits;
}

// What the receiver said while the data streams.
Pump heard_while_streaming(DataStream* d) {
  flight_reading_answer(true);
  Answer a = hear(&d->counts, read_what_was_said());
  flight_reading_answer(false);
  switch (a.heard) {
    case Heard::Repositioned: answered(d); return resync_stream(d);
    case Heard::Ends: return end_frame(d, a.result);
    case Heard::Acked:  // progress: AckedPos moved
      answered(d);
      return Pump::Sending;
    case Heard::Stale:
    case Heard::Stray:
    case Heard::Silence: return Pump::Sending;
  }
  return Pump::Sending;
}

// -T: a pass of test text in place of the frame's data.
Pump test_pass(DataStream* d) {
  if (run_test_pass() == TestPass::Interrupted) return give_up_frame(d, Frame::Open);
  return finish(d, INTERRUPT_TEST_OVER);
}

// Data going out: the next subpacket, unless the receiver said something
// meanwhile or an interrupt gave the frame up.
Pump send_data(DataStream* d) {
  if (InterruptTest != 0) return test_pass(d);
  if (output_queued() == 0) d->queued_from = SendPos;
  grow_subpackets(d);
  if (Streaming) {
    switch (make_room()) {
      case Room::Fits: break;
      case Room::Said: return heard_while_streaming(d);
      case Room::Stalled: return after_answer(d, ERROR);
    }
  }
  if (InterruptPending != 0) return give_up_frame(d, Frame::Open);
  int n = next_data(&d->next);
  if (n < 0) return after_answer(d, ERROR);
  if (n < blklen) EndOfInput = true;
  d->last_end = choose_subpacket_end(n, EndOfInput, &d->allowance);
  zsdata(TxBuffer, n, d->last_end);
  SendPos += n;
  sent_subpacket(d, d->last_end);
  show_zmodem_progress(SendPos);
  return after_subpacket(d);
}

// A full window needs a request of its own: while it follows the line,
// when no request beyond AckedPos waits for its answer; with -w, unless the
// last subpacket asked (the protocol's rule).
bool window_needs_request(const DataStream* d) {
  return WindowFollowsLine ? !request_outstanding() : d->last_end != ZCRCQ;
}

// The wait inside a full window; while the window follows the line, the
// first one after an answer is cut short at the time the answer was due
// (*early), so that an answer lost on the way costs that, not a time-out.
int wait_inside_frame(DataStream* d, bool* early) {
  long long due = d->asked_early ? -1 : answer_due_ms();
  *early = due >= 0;
  if (!*early) return wait_for_receiver(&d->counts, true, WaitPlace::InsideFrame);
  // Nothing by then is no time-out of the line's: no retry line says so.
  // What cannot start a header is no answer: the XON after the hex header
  // of a ZRPOS is still there after the resync.
  if (InterruptPending == 0 && peek_answer_start(due) == TIMEOUT) return TIMEOUT;
  long long outer = bound_reads(due);
  int r = wait_for_receiver(&d->counts, true, WaitPlace::InsideFrame);
  restore_read_bound(outer);
  return r;
}

// The window is full: a ZCRCQ asks for a ZACK (an empty one, unless a
// request waits already), and the frame waits for it.  Any other answer
// ends the frame: a ZRPOS while streaming cuts it, the others close it and
// are acted on.
Pump wait_in_window(DataStream* d) {
  if (window_needs_request(d)) {
    zsdata(TxBuffer, 0, ZCRCQ);
    d->last_end = ZCRCQ;
    sent_subpacket(d, ZCRCQ);
  }
  bool early = false;
  int r = wait_inside_frame(d, &early);
  switch (r) {
    case ZACK: answered(d); return window_full() ? Pump::WindowFull : Pump::Sending;
    case INTERRUPTED: return give_up_frame(d, Frame::Open);
    case TIMEOUT: return ask_again(d, Pump::WindowFull, early);
    case ZRPOS: answered(d); return Streaming ? resync_stream(d) : close_frame(d, r);
    case ERROR: return end_frame(d, r);
    default: return close_frame(d, r);
  }
}

// The wait after a ZCRCW or an interrupt.  A ZRPOS while streaming drops
// what the device holds (stop and wait has no more than a frame there, and
// the protocol sends it).
Pump wait_for_answer(DataStream* d) {
  int r = wait_after_frame(d, false, WaitPlace::AfterFrame);
  if (r == TIMEOUT) return ask_again(d, Pump::Waiting, false);
  if (r == ZACK || r == ZRPOS) answered(d);
  if (r == ZRPOS && Streaming) (void)drop_output();
  return after_answer(d, r);
}

// ZEOF at SendPos, the file's end: a ZACK at SendPos asks for it again.
Pump send_eof(DataStream* d) {
  store_position(static_cast<uint32_t>(SendPos));
  flight_requested(SendPos, Request::Zeof, 0);
  zsbhdr(ZEOF, OutHeader);
  d->eof_sent = true;
  int r = wait_after_frame(d, false, WaitPlace::AfterEof);
  if (r == TIMEOUT) return ask_again(d, Pump::EndOfData, false);
  if (r == ZACK || r == ZRPOS) answered(d);
  return r == ZACK ? Pump::EndOfData : after_answer(d, r);
}

}  // namespace

int wait_after_frame(DataStream* d, bool any_ack, WaitPlace place) {
  for (;;) {
    int r = wait_for_receiver(&d->counts, any_ack, place);
    if (r != INTERRUPTED) return r;
    (void)give_up_frame(d, Frame::Closed);
  }
}

int pump_data(DataStream* d) {
  Pump state = Pump::FrameStart;
  for (;;) {
    switch (state) {
      case Pump::FrameStart: state = frame_start(d); break;
      case Pump::Sending: state = send_data(d); break;
      case Pump::WindowFull: state = wait_in_window(d); break;
      case Pump::Waiting: state = wait_for_answer(d); break;
      case Pump::EndOfData: state = send_eof(d); break;
      case Pump::Finish: return d->result;
    }
  }
}

}  // namespace sender
