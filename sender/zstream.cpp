// SPDX-License-Identifier: MIT
#include "sender/zstream.h"

#include <cstdio>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

// How the data of one frame ended.
enum class FrameEnd {
  Stopped,      // a ZCRCW subpacket: wait for the receiver
  Interrupted,  // an interrupt abandoned the frame: wait for the receiver
  // The last subpacket (ZCRCE) went: ZEOF.  The receiver now reads a header
  // and acknowledges nothing, so a full window is not waited for; the answer
  // to the ZEOF covers all the data.
  EndOfData,
  Answered,     // the window wait met an answer other than ZACK, or the file could not be read
  TestOver,     // -T: the interrupt test is over
};

// The frame in progress is given up: what is still queued never goes out,
// and the receiver's next header puts both sides in step again.
void abandon_frame() {
  discard_output();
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

// A ZRPOS: the data goes again from `position`.  ZRPOS, or ERROR when the
// input cannot go back there.
int reposition(uint32_t position) {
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
            step = Wait::Finish;
            break;
          case ZRPOS:
            result = count_is_sound(InPosition) ? reposition(InPosition) : refuse_unsound_count(InPosition);
            step = Wait::Finish;
            break;
          case ZACK:
            step = Wait::Ack;
            break;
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
        AckedPos = InPosition;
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

      case Wait::Finish:
        return result;
    }
  }
}

// What one frame may still send before the receiver must answer.
struct Allowance {
  int buffer_credit;        // bytes before a ZCRCW is due: Rxbuflen at the frame's start
  uint32_t window_spacing;  // bytes sent since the last ZCRCQ (with a window)
};

// The end of a subpacket of `n` bytes, by the first rule that applies: each
// allowance is charged only when its rule is reached.
int choose_subpacket_end(int n, Allowance* allowance) {
  if (EndOfInput) return ZCRCE;
  if (SendPos == LastSyncPos) return ZCRCW;  // the first subpacket after a ZRPOS
  allowance->buffer_credit -= n;
  if (allowance->buffer_credit <= 0) return ZCRCW;  // the receiver's buffer is full
  if (Txwindow == 0) return ZCRCG;
  allowance->window_spacing += static_cast<uint32_t>(n);
  if (allowance->window_spacing < static_cast<uint32_t>(Txwspac)) return ZCRCG;
  allowance->window_spacing = 0;
  return ZCRCQ;
}

// Steps of one frame, in the order a subpacket travels.
enum class Step {
  Read,     // the next subpacket's data, unless an interrupt gave the frame up
  Send,     // its end chosen, the subpacket goes out
  Sent,     // what that end means for the frame
  Window,   // with a window: is it full?
  AskAck,   // an empty ZCRCQ asks for the ZACK the full window waits on
  WaitAck,  // the receiver's answer, inside the open frame
  Finish,   // `end` says how the frame ended
};

// One subpacket of `n` bytes from TxBuffer, the progress line before it.
void send_subpacket(int n, int end) {
  if (Verbose >= kShowProgress) {
    std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(SendPos), OutCrc32 ? " CRC-32" : "");
  }
  zsdata(TxBuffer, n, end);
  SendPos += n;
}

// Steps through the subpackets of one frame, from the input's position.
// *answer is the receiver's answer (or ERROR) when the frame ends Answered.
FrameEnd send_frame(int* answer) {
  Allowance allowance = {static_cast<int>(Rxbuflen), 0};
  int n = 0;             // bytes of the subpacket in TxBuffer
  int last_end = ZCRCG;  // end of the last subpacket sent
  FrameEnd end = FrameEnd::Stopped;
  Step step = Step::Read;
  for (;;) {
    switch (step) {
      case Step::Read:
        if (InterruptPending != 0) {
          end = FrameEnd::Interrupted;
          step = Step::Finish;
          break;
        }
        n = static_cast<int>(read_input(TxBuffer, static_cast<std::size_t>(blklen)));
        if (n < blklen && !check_input()) {
          *answer = ERROR;  // a ZEOF now would pass a shortened file off as complete
          end = FrameEnd::Answered;
          step = Step::Finish;
          break;
        }
        if (n < blklen) EndOfInput = true;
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
        } else if (last_end == ZCRCW) {
          end = FrameEnd::Stopped;
          step = Step::Finish;
        } else if (EndOfInput) {
          end = FrameEnd::EndOfData;
          step = Step::Finish;
        } else {
          step = Txwindow != 0 ? Step::Window : Step::Read;
        }
        break;

      case Step::Window:
        if (static_cast<uint32_t>(SendPos - AckedPos) < Txwindow) {
          log_verbose("window = %ld", static_cast<long>(SendPos - AckedPos));
          step = Step::Read;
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
          zsdata(TxBuffer, 0, ZCRCE);  // the frame closed before the answer is acted on
          end = FrameEnd::Answered;
          step = Step::Finish;
        }
        break;

      case Step::Finish:
        return end;
    }
  }
}

// -T: a pass of test text in place of the frame's data.
FrameEnd test_frame() { return run_test_pass() == TestPass::Interrupted ? FrameEnd::Interrupted : FrameEnd::TestOver; }

// Phases of one file's data, in the order they come.
enum class Phase {
  FrameStart,   // the interrupt routed, a ZDATA header at SendPos
  Frame,        // its subpackets, or in test mode a pass of test text
  Abandon,      // an interrupt gave the frame up
  Wait,         // the receiver's answer to the frame
  FrameAnswer,  // what that answer means
  EndOfFile,    // the interrupt ignored again
  SendEof,      // a ZEOF at SendPos and the receiver's answer
  EofAnswer,    // what that answer means
  Finish,       // `result` is known
};

}  // namespace

void on_interrupt(int) {
  ignore_interrupt();
  InterruptPending = 1;
}

int sync_with_receiver(bool any_ack) {
  for (;;) {
    int r = wait_for_receiver(any_ack, WaitPlace::AfterFrame);
    if (r != INTERRUPTED) return r;
    abandon_frame();
  }
}

int stream_file_data() {
  AckedPos = 0;
  SameSyncCount = 0;
  int r = ERROR;  // the receiver's answer
  int result = ERROR;
  Phase phase = Phase::FrameStart;
  for (;;) {
    switch (phase) {
      case Phase::FrameStart:
        if (InterruptRouted == 0) route_interrupt(on_interrupt);
        store_position(static_cast<uint32_t>(SendPos));
        zsbhdr(ZDATA, OutHeader);
        phase = Phase::Frame;
        break;

      case Phase::Frame:
        switch (InterruptTest != 0 ? test_frame() : send_frame(&r)) {
          case FrameEnd::Interrupted: phase = Phase::Abandon; break;
          case FrameEnd::Stopped: phase = Phase::Wait; break;
          case FrameEnd::EndOfData: phase = Phase::EndOfFile; break;
          case FrameEnd::Answered: phase = Phase::FrameAnswer; break;
          case FrameEnd::TestOver:
            result = INTERRUPT_TEST_OVER;
            phase = Phase::Finish;
            break;
        }
        break;

      case Phase::Abandon:
        abandon_frame();
        phase = Phase::Wait;
        break;

      case Phase::Wait:
        r = sync_with_receiver(false);
        phase = Phase::FrameAnswer;
        break;

      case Phase::FrameAnswer:
        switch (r) {
          case ZRINIT: result = OK; phase = Phase::Finish; break;
          case ZACK:
          case ZRPOS: phase = Phase::FrameStart; break;  // a new frame from SendPos
          case ZSKIP: result = ZSKIP; phase = Phase::Finish; break;
          default: close_input(); phase = Phase::Finish; break;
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
          case ZRINIT: result = OK; phase = Phase::Finish; break;
          case ZSKIP: result = ZSKIP; phase = Phase::Finish; break;
          default: close_input(); phase = Phase::Finish; break;
        }
        break;

      case Phase::Finish:
        return result;
    }
  }
}

}  // namespace sender
