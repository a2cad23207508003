// SPDX-License-Identifier: MIT
#include "sender/zstream.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/limits.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/progress.h"
#include "sender/settings.h"
#include "sender/signal.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

// How the data of one frame ended.
enum class FrameEnd {
  Stopped,       // a ZCRCW subpacket: wait for the receiver
  Interrupted,   // an interrupt abandoned the frame: wait for the receiver
  Repositioned,  // the receiver's ZRPOS came while the data streamed: a new frame from there
  // The last subpacket (ZCRCE) went: ZEOF.  The receiver now reads a header
  // and acknowledges nothing, so a full window is not waited for; the answer
  // to the ZEOF covers all the data.
  EndOfData,
  Answered,  // the window wait or the stream met another answer, or the file could not be read
  TestOver,  // -T: the interrupt test is over
};

// The next frame's start, made ready while the sender waits for the answer
// to a ZCRCW: its ZDATA header and first subpacket, held in the output (they
// go out in the write that follows the answer), and the subpacket's data read
// ahead into TxBuffer.
struct NextFrame {
  bool held = false;        // the header and subpacket are in the held output
  bool read_ahead = false;  // TxBuffer holds the `n` bytes from SendPos
  int n = 0;
  int end = ZCRCG;       // the end chosen for the subpacket
  int memory_after = 0;  // the escaper's memory once the held bytes are on the line
};

// What one frame may still send before the receiver must answer.
struct Allowance {
  int buffer_credit;        // bytes before a ZCRCW is due: Rxbuflen at the frame's start (0: no limit)
  uint32_t window_spacing;  // bytes sent since the last ZCRCQ (with a window)
};

Allowance fresh_allowance() { return {static_cast<int>(Rxbuflen), 0}; }

// The frame in progress is given up: what is still queued or held never
// goes out, and the receiver's next header puts both sides in step again.
// The interrupt stays routed: one more, held back meanwhile, comes in with
// the wait for that header and ends the program.
void abandon_frame(NextFrame* next) {
  discard_output();
  drop_held_output();
  next->held = false;
  InterruptPending = 0;
}

// The low 32 bits of an offset are what a header carries.
bool same_position(int64_t offset, uint32_t position) { return static_cast<uint32_t>(offset) == position; }

// Where the receiver's count of good data stands is always the end of a
// subpacket sent: since StreamOrigin they all hold blklen bytes, the last of
// a file fewer.  With CRC-16 a damaged subpacket passes its check once in
// 65536; when one that lost or gained bytes did, the receiver's count falls
// between two ends, and the file it writes is not the one sent.  (With
// CRC-32 that cannot be told from chance, and any position is taken.)
bool count_is_sound(uint32_t position) {
  int64_t p = position;
  if (SendCrc32 || p < StreamOrigin || p >= SendPos || blklen <= 0) return true;
  return (p - StreamOrigin) % blklen == 0;
}

int refuse_unsound_count(uint32_t position) {
  std::fprintf(stderr,
               "\r\n%s: the receiver counts %lu bytes, where no subpacket ended: it has taken damaged data; "
               "the transfer is stopped\r\n",
               Progname, static_cast<unsigned long>(position));
  return ERROR;
}

// While streaming the receiver's counts only go forward (its position never
// goes back, and the line keeps their order): a ZACK behind what it
// acknowledged already, or beyond what was sent, and a ZRPOS behind what it
// acknowledged, were overtaken before they came and are passed over.
bool stale_zack(uint32_t position) {
  return Streaming && (static_cast<int64_t>(position) < AckedPos || static_cast<int64_t>(position) > SendPos);
}
bool stale_zrpos(uint32_t position) { return Streaming && static_cast<int64_t>(position) < AckedPos; }

// A ZACK or ZRPOS that says the receiver holds more than before is progress.
void note_progress(uint32_t position) {
  if (static_cast<int64_t>(position) <= FurthestPos) return;
  FurthestPos = position;
  IdleRepositions = 0;
}

// A ZRPOS behind what the receiver said it held when it resumed asks for
// data it already has (its copy changed under it, or it is not sound); one
// after too many that brought no progress is a receiver that would keep the
// sender going for ever.  Both fail the file with a line that says why.
bool reposition_allowed(uint32_t position) {
  if (static_cast<int64_t>(position) < ResumeStart) {
    std::fprintf(stderr,
                 "\r\n%s: the receiver asks for offset %lu, before offset %lu where it resumed the file: "
                 "the file is not sent\r\n",
                 Progname, static_cast<unsigned long>(position), static_cast<unsigned long>(ResumeStart));
    return false;
  }
  if (static_cast<int64_t>(position) > FurthestPos) return true;
  if (++IdleRepositions <= sender_limits::kIdleRepositions) return true;
  std::fprintf(stderr,
               "\r\n%s: the receiver asked for the data again %d times without taking more of it: "
               "the file is not sent\r\n",
               Progname, sender_limits::kIdleRepositions);
  return false;
}

// The one place where the sender takes a ZRPOS: the data goes again from
// `position`.  ZRPOS, or ERROR when the input cannot go back there.
int reposition(uint32_t position) {
  if (!position_in_file(position) || !reposition_allowed(position)) return ERROR;
  note_progress(position);
  if (!position_input(position, InputSeek::Again)) return ERROR;
  EndOfInput = false;
  SendPos = AckedPos = position;
  if (same_position(LastSyncPos, position)) {
    ++SameSyncCount;
    // The same complaint again and again: shorter subpackets stand a better
    // chance on this line.
    if (SameSyncCount > sender_limits::kSyncRepeatsBeforeHalving && blklen > sender_limits::kSmallestBlklen) {
      blklen /= 2;
    }
  }
  LastSyncPos = position;
  StreamOrigin = position;
  return ZRPOS;
}

// Where the sender waits: after a frame (ZCRCW, ZEOF, an interrupt), or
// inside one whose window is full.
enum class WaitPlace { AfterFrame, InsideFrame };

// Steps of a wait for the receiver.
enum class Wait {
  Read,    // the next header (in test mode, the answer it stands for)
  Answer,  // what it says
  Ack,     // a ZACK: the answer waited for, or only progress
  Stray,   // no answer to this wait: read on, kSyncStrays times at most
  Finish,  // `result` is known
};

// sync_with_receiver, but an interrupt ends the wait with INTERRUPTED.  A
// header sent inside an open frame would reach the receiver as subpacket
// data, so there a stray header gets no ZNAK.
int wait_for_receiver(bool any_ack, WaitPlace place) {
  // Answers that are neither progress nor a request (old ZACKs, damaged or
  // stray headers) are taken only so often in one wait.
  int strays = 0;
  int c = 0;
  int result = ERROR;
  Wait step = Wait::Read;
  for (;;) {
    switch (step) {
      case Wait::Read:
        if (strays == sender_limits::kSyncStrays) {
          std::fprintf(stderr, "\r\n%s: the receiver keeps answering without taking the data\r\n", Progname);
          step = Wait::Finish;
          break;
        }
        c = InterruptTest != 0 ? test_mode_answer() : zgethdr(InHeader, 0);
        if (InterruptTest == 0 && InterruptPending != 0) {
          result = INTERRUPTED;
          step = Wait::Finish;
        } else {
          step = Wait::Answer;
        }
        break;

      case Wait::Answer:
        switch (c) {
          case ZCAN:
          case ZABORT:
          case ZFIN:
          case TIMEOUT:
          case CARRIER_LOST: step = Wait::Finish; break;
          case ZRPOS:
            if (!count_is_sound(InPosition)) {
              result = refuse_unsound_count(InPosition);
              step = Wait::Finish;
            } else if (stale_zrpos(InPosition)) {
              step = Wait::Stray;
            } else {
              result = reposition(InPosition);
              step = Wait::Finish;
            }
            break;
          case ZACK: step = Wait::Ack; break;
          case ZRINIT:
          case ZSKIP:
            close_input();
            result = c;
            step = Wait::Finish;
            break;
          default:
            if (place == WaitPlace::AfterFrame) zsbhdr(ZNAK, OutHeader);
            step = Wait::Stray;
            break;
        }
        break;

      case Wait::Ack:
        if (!count_is_sound(InPosition)) {
          result = refuse_unsound_count(InPosition);
          step = Wait::Finish;
          break;
        }
        if (stale_zack(InPosition)) {
          step = Wait::Stray;
          break;
        }
        AckedPos = InPosition;
        note_progress(InPosition);
        if (any_ack || same_position(SendPos, InPosition)) {
          result = ZACK;
          step = Wait::Finish;
        } else {
          step = Wait::Stray;
        }
        break;

      case Wait::Stray:
        ++strays;
        step = Wait::Read;
        break;

      case Wait::Finish: return result;
    }
  }
}

// What the receiver said while the data streams, from what came in with the
// last write (nothing is waited for).  Bytes that start no header are passed
// over; a header whose start is there is read (the rest of it follows at
// once, and a start that is not followed in time was noise).  Returns what
// it means for the frame: TIMEOUT when it goes on (nothing said, noise, a
// damaged or stray header, a stale count, progress: AckedPos moved), ZRPOS
// (repositioned: a new frame from there), or the answer that ends it (ZCAN,
// ZRINIT, ZSKIP, ERROR, ...).
int take_what_was_said() {
  const uint8_t* waiting = nullptr;
  std::size_t n = input_waiting(&waiting);
  std::size_t noise = 0;
  while (noise < n && waiting[noise] != ZPAD && waiting[noise] != (ZPAD | 0x80) && waiting[noise] != CAN) ++noise;
  input_consume(noise);
  if (noise == n) return LineLost ? CARRIER_LOST : TIMEOUT;
  int timeout = ReadTimeout;
  ReadTimeout = sender_limits::kAnswerRestWait;
  int c = zgethdr(InHeader, 0);
  ReadTimeout = timeout;
  switch (c) {
    case ZRPOS:
      if (!count_is_sound(InPosition)) return refuse_unsound_count(InPosition);
      if (stale_zrpos(InPosition)) return TIMEOUT;
      return reposition(InPosition);
    case ZACK:
      if (!count_is_sound(InPosition)) return refuse_unsound_count(InPosition);
      if (!stale_zack(InPosition)) {
        AckedPos = InPosition;
        note_progress(InPosition);
      }
      return TIMEOUT;
    case ZCAN:
    case ZABORT:
    case ZFIN:
    case CARRIER_LOST: return c;
    case ZRINIT:
    case ZSKIP: close_input(); return c;
    default: return TIMEOUT;
  }
}

// The end of a subpacket of `n` bytes, by the first rule that applies: each
// allowance is charged only when its rule is reached.
int choose_subpacket_end(int n, Allowance* allowance) {
  if (EndOfInput) return ZCRCE;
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

// The next subpacket's data into TxBuffer: what was read ahead for it, or
// the next blklen bytes of the input.  Its size, or -1 when the input failed
// (a ZEOF now would pass a shortened file off as complete).
int next_data(NextFrame* next) {
  int n = next->n;
  if (!next->read_ahead) {
    n = static_cast<int>(read_input(TxBuffer, static_cast<std::size_t>(blklen)));
    if (n < blklen && !check_input()) n = -1;
  }
  next->read_ahead = false;
  if (n >= 0 && n < blklen) EndOfInput = true;
  return n;
}

// One subpacket of `n` bytes from TxBuffer, the progress line after it.
void send_subpacket(int n, int end) {
  zsdata(TxBuffer, n, end);
  SendPos += n;
  show_zmodem_progress(SendPos);
}

// Ready for the answer to a ZCRCW: the next frame's ZDATA header and first
// subpacket go into the held output, as the frame start after a ZACK would
// send them.  What is sent while the sender waits (a ZNAK) comes before them
// on the line and carries the position it carried before; the escaper's
// memory is put back for it.
void hold_next_frame(NextFrame* next) {
  uint8_t header[4];
  std::memcpy(header, OutHeader, sizeof header);
  int memory = LineWriter.PrevSentByte;
  begin_held_output();
  store_position(static_cast<uint32_t>(SendPos));
  zsbhdr(ZDATA, OutHeader);
  bool end_of_input = EndOfInput;
  next->n = next_data(next);
  next->read_ahead = true;  // a failed read stays failed: it is not made again
  if (next->n >= 0) {
    Allowance allowance = fresh_allowance();
    next->end = choose_subpacket_end(next->n, &allowance);
    zsdata(TxBuffer, next->n, next->end);
    show_zmodem_progress(SendPos + next->n);
  }
  end_held_output();
  EndOfInput = end_of_input;  // until the frame is sent
  next->memory_after = LineWriter.PrevSentByte;
  next->held = next->n >= 0;
  if (!next->held) drop_held_output();
  LineWriter.PrevSentByte = memory;
  std::memcpy(OutHeader, header, sizeof header);
}

// Steps of one frame, in the order a subpacket travels.
enum class Step {
  Room,     // streaming: the queue written (watching the line) until a subpacket fits
  Look,     // streaming: what the receiver said meanwhile
  Read,     // the next subpacket's data, unless an interrupt gave the frame up
  Send,     // its end chosen, the subpacket goes out
  Sent,     // what that end means for the frame
  Window,   // with a window: is it full?
  AskAck,   // an empty ZCRCQ asks for the ZACK the full window waits on
  WaitAck,  // the receiver's answer, inside the open frame
  Close,    // the frame closed before an answer is acted on
  Finish,   // `end` says how the frame ended
};

// The longest a subpacket takes in the queue: every byte escaped, the end,
// the CRC escaped, the XON.
constexpr std::size_t kLongestSubpacket = 2 * sender_limits::kTxBuffer + 2 + 2 * 4 + 1;

// Steps through the subpackets of one frame, from the input's position; a
// held frame start that went out already counts as its first subpacket.
// *answer is the receiver's answer (or ERROR) when the frame ends Answered.
FrameEnd send_frame(NextFrame* next, int* answer) {
  Allowance allowance = fresh_allowance();
  int n = 0;             // bytes of the subpacket in TxBuffer
  int last_end = ZCRCG;  // end of the last subpacket sent
  FrameEnd end = FrameEnd::Stopped;
  Step step = Streaming ? Step::Room : Step::Read;
  if (next->held) {
    // The answer came: the held start goes out, as it would have now.
    next->held = false;
    store_position(static_cast<uint32_t>(SendPos));
    release_held_output();
    LineWriter.PrevSentByte = next->memory_after;
    n = next->n;
    next->read_ahead = false;
    if (n < blklen) EndOfInput = true;
    last_end = next->end;
    (void)choose_subpacket_end(n, &allowance);
    SendPos += n;
    step = Step::Sent;
  }
  for (;;) {
    switch (step) {
      case Step::Room: {
        std::size_t queued = output_queued();
        while (queued + kLongestSubpacket > line_limits::kOutputBuffer && input_waiting() == 0 &&
               InterruptPending == 0) {
          write_output_watching();
          if (output_queued() == queued && input_waiting() == 0 && InterruptPending == 0) break;  // the line failed
          queued = output_queued();
        }
        if (input_waiting() != 0) {
          step = Step::Look;
        } else if (queued + kLongestSubpacket > line_limits::kOutputBuffer && InterruptPending == 0) {
          *answer = ERROR;  // the device took nothing for kWriteStallMs (reported)
          end = FrameEnd::Answered;
          step = Step::Finish;
        } else {
          step = Step::Read;
        }
        break;
      }

      case Step::Look:
        *answer = take_what_was_said();
        if (*answer == TIMEOUT) {
          step = Step::Room;
        } else if (*answer == ZRPOS) {
          // The rest of this frame is of no use; a frame cut off in the
          // middle could leave the receiver's reader inside a header start.
          if (discard_output() != 0) {
            uint8_t* fill = output_room(sender_limits::kResyncFill);
            std::memset(fill, 'x', sender_limits::kResyncFill);
            output_commit(fill + sender_limits::kResyncFill);
          }
          end = FrameEnd::Repositioned;
          step = Step::Finish;
        } else {
          discard_output();
          step = Step::Close;
        }
        break;

      case Step::Read:
        if (InterruptPending != 0) {
          end = FrameEnd::Interrupted;
          step = Step::Finish;
          break;
        }
        n = next_data(next);
        if (n < 0) {
          *answer = ERROR;
          end = FrameEnd::Answered;
          step = Step::Finish;
          break;
        }
        step = Step::Send;
        break;

      case Step::Send:
        last_end = choose_subpacket_end(n, &allowance);
        send_subpacket(n, last_end);
        step = Step::Sent;
        break;

      case Step::Sent:
        if (InterruptPending != 0) {
          end = FrameEnd::Interrupted;
          step = Step::Finish;
        } else if (LineLost) {
          *answer = CARRIER_LOST;  // nothing more reaches the receiver
          end = FrameEnd::Answered;
          step = Step::Finish;
        } else if (last_end == ZCRCW) {
          end = FrameEnd::Stopped;
          step = Step::Finish;
        } else if (EndOfInput) {
          end = FrameEnd::EndOfData;
          step = Step::Finish;
        } else if (Txwindow != 0) {
          step = Step::Window;
        } else {
          step = Streaming ? Step::Room : Step::Read;
        }
        break;

      case Step::Window:
        if (static_cast<uint32_t>(SendPos - AckedPos) < Txwindow) {
          log_verbose("window = %ld", static_cast<long>(SendPos - AckedPos));
          step = Streaming ? Step::Room : Step::Read;
        } else {
          log_verbose("%ld window >= %u", static_cast<long>(SendPos - AckedPos), Txwindow);
          step = last_end == ZCRCQ ? Step::WaitAck : Step::AskAck;
        }
        break;

      case Step::AskAck:
        zsdata(TxBuffer, 0, ZCRCQ);
        last_end = ZCRCQ;
        step = Step::WaitAck;
        break;

      case Step::WaitAck:
        *answer = wait_for_receiver(true, WaitPlace::InsideFrame);
        if (*answer == ZACK) {
          step = Step::Window;
        } else if (*answer == INTERRUPTED) {
          end = FrameEnd::Interrupted;
          step = Step::Finish;
        } else {
          step = Step::Close;
        }
        break;

      case Step::Close:
        zsdata(TxBuffer, 0, ZCRCE);  // the frame closed before the answer is acted on
        end = FrameEnd::Answered;
        step = Step::Finish;
        break;

      case Step::Finish: return end;
    }
  }
}

// -T: a pass of test text in place of the frame's data.
FrameEnd test_frame() { return run_test_pass() == TestPass::Interrupted ? FrameEnd::Interrupted : FrameEnd::TestOver; }

// Phases of one file's data, in the order they come.
enum class Phase {
  FrameStart,   // the interrupt routed, a ZDATA header at SendPos (or the held one)
  Frame,        // its subpackets, or in test mode a pass of test text
  Abandon,      // an interrupt gave the frame up
  Stopped,      // a ZCRCW ended the frame: the next frame's start is made ready
  Wait,         // the receiver's answer to the frame
  FrameAnswer,  // what that answer means
  EndOfFile,    // the interrupt ignored again
  SendEof,      // a ZEOF at SendPos and the receiver's answer
  EofAnswer,    // what that answer means
  Finish,       // `result` is known
};

}  // namespace

bool position_in_file(uint32_t position) {
  uint64_t length = 0;
  if (!input_length(&length) || position <= length) return true;
  std::fprintf(stderr, "\r\n%s: the receiver asks for offset %lu of a file of %llu bytes: the file is not sent\r\n",
               Progname, static_cast<unsigned long>(position), static_cast<unsigned long long>(length));
  return false;
}

void on_interrupt(int n) {
  long long now = line_clock_ms();
  bool again = InterruptHandled != 0 || (InterruptMs >= 0 && now - InterruptMs < sender_limits::kSecondInterruptMs);
  if (InterruptTest != 0) {
    // The interrupt test takes each interrupt as the protocol's, one a
    // pass: more while one is handled are discarded.
    ignore_interrupt();
  } else if (again) {
    on_signal(n);
  }
  InterruptPending = 1;
  InterruptHandled = 1;
  InterruptMs = now;
}

int sync_with_receiver(bool any_ack) {
  NextFrame none;
  for (;;) {
    int r = wait_for_receiver(any_ack, WaitPlace::AfterFrame);
    if (r != INTERRUPTED) return r;
    abandon_frame(&none);
  }
}

int stream_file_data() {
  AckedPos = 0;
  SameSyncCount = 0;
  NextFrame next;
  int r = ERROR;  // the receiver's answer
  int result = ERROR;
  Phase phase = Phase::FrameStart;
  for (;;) {
    switch (phase) {
      case Phase::FrameStart:
        if (InterruptRouted == 0) route_interrupt(on_interrupt);
        if (InterruptHandled != 0) {
          // The data goes on: from here the window for a second interrupt.
          InterruptHandled = 0;
          InterruptMs = line_clock_ms();
        }
        if (!next.held) {
          store_position(static_cast<uint32_t>(SendPos));
          zsbhdr(ZDATA, OutHeader);
        }
        phase = Phase::Frame;
        break;

      case Phase::Frame:
        switch (InterruptTest != 0 ? test_frame() : send_frame(&next, &r)) {
          case FrameEnd::Interrupted: phase = Phase::Abandon; break;
          case FrameEnd::Stopped: phase = Phase::Stopped; break;
          case FrameEnd::Repositioned: phase = Phase::FrameStart; break;
          case FrameEnd::EndOfData: phase = Phase::EndOfFile; break;
          case FrameEnd::Answered: phase = Phase::FrameAnswer; break;
          case FrameEnd::TestOver:
            result = INTERRUPT_TEST_OVER;
            phase = Phase::Finish;
            break;
        }
        break;

      case Phase::Abandon:
        abandon_frame(&next);
        phase = Phase::Wait;
        break;

      case Phase::Stopped:
        if (InterruptTest == 0) hold_next_frame(&next);
        phase = Phase::Wait;
        break;

      case Phase::Wait:
        for (;;) {
          r = wait_for_receiver(false, WaitPlace::AfterFrame);
          if (r != INTERRUPTED) break;
          abandon_frame(&next);
        }
        // Only the ZACK at SendPos sends what is held; a ZRPOS reads again
        // from its position.
        if (r != ZACK) {
          drop_held_output();
          next.held = false;
        }
        if (r == ZRPOS) next.read_ahead = false;
        phase = Phase::FrameAnswer;
        break;

      case Phase::FrameAnswer:
        switch (r) {
          case ZRINIT:
            result = OK;
            phase = Phase::Finish;
            break;
          case ZACK:
          case ZRPOS: phase = Phase::FrameStart; break;  // a new frame from SendPos
          case ZSKIP:
            result = ZSKIP;
            phase = Phase::Finish;
            break;
          default:
            close_input();
            phase = Phase::Finish;
            break;
        }
        break;

      case Phase::EndOfFile:
        ignore_interrupt();
        InterruptPending = 0;
        phase = Phase::SendEof;
        break;

      case Phase::SendEof:
        store_position(static_cast<uint32_t>(SendPos));
        zsbhdr(ZEOF, OutHeader);
        r = sync_with_receiver(false);
        phase = Phase::EofAnswer;
        break;

      case Phase::EofAnswer:
        switch (r) {
          case ZACK: phase = Phase::SendEof; break;
          case ZRPOS: phase = Phase::FrameStart; break;  // send again from there
          case ZRINIT:
            result = OK;
            phase = Phase::Finish;
            break;
          case ZSKIP:
            result = ZSKIP;
            phase = Phase::Finish;
            break;
          default:
            close_input();
            phase = Phase::Finish;
            break;
        }
        break;

      case Phase::Finish:
        drop_held_output();
        InterruptHandled = 0;
        return result;
    }
  }
}

}  // namespace sender
