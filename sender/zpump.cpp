// SPDX-License-Identifier: MIT
#include "sender/zpump.h"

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
#include "sender/zinterrupt.h"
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

Allowance fresh_allowance() { return {static_cast<int>(Rxbuflen), 0}; }

Pump finish(DataStream* d, int result) {
  d->result = result;
  return Pump::Finish;
}

// The end of a subpacket of `n` bytes (`last`: the last of the input), by
// the first rule that applies: each allowance is charged only when its rule
// is reached.
int choose_subpacket_end(int n, bool last, Allowance* allowance) {
  if (last) return ZCRCE;
  if (SendPos == LastSyncPos) return ZCRCW;  // the first subpacket after a ZRPOS
  if (Rxbuflen != 0) {
    allowance->buffer_credit -= n;
    if (allowance->buffer_credit <= 0) return ZCRCW;  // the receiver's buffer is full
  }
  if (Txwindow == 0) return ZCRCG;
  allowance->window_spacing += static_cast<uint32_t>(n);
  if (allowance->window_spacing < static_cast<uint32_t>(Txwspac)) return ZCRCG;
  allowance->window_spacing = 0;
  return ZCRCQ;
}

// The window is full: what was sent beyond the receiver's last acknowledged
// offset reaches Txwindow (never, without a window).  The one place that
// decides it.
bool window_full() {
  if (Txwindow == 0) return false;
  if (static_cast<uint32_t>(SendPos - AckedPos) < Txwindow) {
    log_verbose("window = %ld", static_cast<long>(SendPos - AckedPos));
    return false;
  }
  log_verbose("%ld window >= %u", static_cast<long>(SendPos - AckedPos), Txwindow);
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

// Where the receiver's answer `r` leads once the frame is closed: a ZACK or
// a ZRPOS to a new frame from SendPos, the others end the data.  Only the
// ZACK at SendPos sends the frame start made ready; after a ZRPOS the data
// is read again from its position.
Pump after_answer(DataStream* d, int r) {
  if (r != ZACK) d->next.ready = false;
  if (r == ZRPOS) d->next.read_ahead = false;
  switch (r) {
    case ZACK:
    case ZRPOS: return Pump::FrameStart;
    case ZRINIT: return finish(d, OK);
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
// the receiver asks again at once rather than after its own time-out.  The interrupt stays routed: one more, held back
// meanwhile, comes in with the wait for that header.
Pump give_up_frame(DataStream* d, Frame frame) {
  take_interrupt();
  discard_output();
  if (frame == Frame::Open && InterruptTest == 0 && line_extensions_on()) cut_frame();
  d->next.ready = false;
  return Pump::Waiting;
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

// What the receiver said while the data streams.  A ZRPOS cuts the frame: the
// rest of it is of no use, and one cut off in the middle could leave the
// receiver's reader inside a header start, which the fill ends.
Pump heard_while_streaming(DataStream* d) {
  Answer a = hear(&d->counts, read_what_was_said());
  switch (a.heard) {
    case Heard::Repositioned:
      if (discard_output() != 0) {
        uint8_t* fill = output_room(sender_limits::kResyncFill);
        std::memset(fill, 'x', sender_limits::kResyncFill);
        output_commit(fill + sender_limits::kResyncFill);
      }
      return after_answer(d, ZRPOS);
    case Heard::Ends: discard_output(); return close_frame(d, a.result);
    case Heard::Acked:  // progress: AckedPos moved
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
  show_zmodem_progress(SendPos);
  return after_subpacket(d);
}

// The window is full: an empty ZCRCQ asks for a ZACK (unless the last
// subpacket did), and the frame waits for it.  Any other answer closes the
// frame and is acted on.
Pump wait_in_window(DataStream* d) {
  if (d->last_end != ZCRCQ) {
    zsdata(TxBuffer, 0, ZCRCQ);
    d->last_end = ZCRCQ;
  }
  int r = wait_for_receiver(&d->counts, true, WaitPlace::InsideFrame);
  if (r == ZACK) return window_full() ? Pump::WindowFull : Pump::Sending;
  if (r == INTERRUPTED) return give_up_frame(d, Frame::Open);
  return close_frame(d, r);
}

// ZEOF at SendPos: a ZACK at SendPos asks for it again.
Pump send_eof(DataStream* d) {
  store_position(static_cast<uint32_t>(SendPos));
  zsbhdr(ZEOF, OutHeader);
  int r = wait_after_frame(d, false);
  return r == ZACK ? Pump::EndOfData : after_answer(d, r);
}

}  // namespace

int wait_after_frame(DataStream* d, bool any_ack) {
  for (;;) {
    int r = wait_for_receiver(&d->counts, any_ack, WaitPlace::AfterFrame);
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
      case Pump::Waiting: state = after_answer(d, wait_after_frame(d, false)); break;
      case Pump::EndOfData: state = send_eof(d); break;
      case Pump::Finish: return d->result;
    }
  }
}

}  // namespace sender
