// SPDX-License-Identifier: MIT
#include "sender/zstream.h"

#include <cstdio>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/batch_state.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

// How the data of one frame ended.
enum class FrameEnd {
  Stopped,      // a ZCRCW subpacket: wait for the receiver
  Interrupted,  // an interrupt abandoned the frame: wait for the receiver
  EndOfData,    // the last subpacket went: ZEOF
  Answered,     // the window wait met an answer other than ZACK
  TestOver,     // -T: the interrupt test is over
};

uint32_t WindowSpacingCount = 0;  // bytes sent since the last ZCRCQ

// The frame in progress is given up: what is still queued never goes out,
// and the receiver's next header puts both sides in step again.
void take_interrupt() {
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
enum class Frame { Ended, Open };

// sync_with_receiver, but an interrupt ends the wait with INTERRUPTED.  A
// header sent inside an open frame would reach the receiver as subpacket
// data, so there a stray header gets no ZNAK.
int wait_for_receiver(int any_ack, Frame frame) {
  // Answers that are neither progress nor a request (old ZACKs, damaged or
  // stray headers) are taken only so often in one wait.
  for (int strays = 0; strays < sender_limits::kSyncStrays; ++strays) {
    int c;
    if (InterruptTest != 0) {
      c = test_mode_answer();
    } else {
      c = zgethdr(InHeader, 0);
      if (InterruptPending != 0) return INTERRUPTED;
    }
    switch (c) {
      case ZCAN:
      case ZABORT:
      case ZFIN:
      case TIMEOUT:
        return ERROR;
      case ZRPOS:
        if (!count_is_sound(InPosition)) return refuse_unsound_count(InPosition);
        return reposition(InPosition);
      case ZACK:
        if (!count_is_sound(InPosition)) return refuse_unsound_count(InPosition);
        AckedPos = InPosition;
        if (any_ack != 0 || same_position(SendPos, InPosition)) return ZACK;
        break;
      case ZRINIT:
      case ZSKIP:
        close_input();
        return c;
      default:
        if (frame == Frame::Ended) zsbhdr(ZNAK, OutHeader);
        break;
    }
  }
  std::fprintf(stderr, "\r\n%s: the receiver keeps answering without taking the data\r\n", Progname);
  return ERROR;
}

// The end of a subpacket: whether and how the receiver must answer.
int choose_end() {
  if (EndOfInput) return ZCRCE;
  if (SendPos == LastSyncPos) return ZCRCW;  // the first subpacket after a ZRPOS
  return ZCRCG;
}

// Steps through the subpackets of one frame, from the file's current
// offset.  *answer is set when the frame ends Answered.
FrameEnd send_frame(int* answer) {
  int credit = static_cast<int>(Rxbuflen);
  WindowSpacingCount = 0;
  int last_end = ZCRCG;
  for (;;) {
    if (InterruptPending != 0) return FrameEnd::Interrupted;
    int n = static_cast<int>(read_input(TxBuffer, static_cast<std::size_t>(blklen)));
    if (n < blklen) {
      if (!check_input()) {
        // A ZEOF now would pass a shortened file off as complete.
        *answer = ERROR;
        return FrameEnd::Answered;
      }
      EndOfInput = true;
    }
    int end = choose_end();
    if (end == ZCRCG) {
      if ((credit -= n) <= 0) {
        end = ZCRCW;  // the receiver's buffer is full
      } else if (Txwindow != 0 && (WindowSpacingCount += static_cast<uint32_t>(n)) >= static_cast<uint32_t>(Txwspac)) {
        WindowSpacingCount = 0;
        end = ZCRCQ;
      }
    }
    if (Verbose >= kShowProgress) std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(SendPos), OutCrc32 ? " CRC-32" : "");
    zsdata(TxBuffer, n, end);
    last_end = end;
    SendPos += n;
    if (InterruptPending != 0) return FrameEnd::Interrupted;
    if (end == ZCRCW) return FrameEnd::Stopped;
    // The last subpacket ended the frame (ZCRCE): the receiver now reads a
    // header and acknowledges nothing, so a full window is not waited for
    // here; the answer to the ZEOF that follows covers all the data.
    if (EndOfInput) return FrameEnd::EndOfData;
    if (Txwindow != 0) {
      while (static_cast<uint32_t>(SendPos - AckedPos) >= Txwindow) {
        log_verbose("%ld window >= %u", static_cast<long>(SendPos - AckedPos), Txwindow);
        if (last_end != ZCRCQ) {
          zsdata(TxBuffer, 0, ZCRCQ);
          last_end = ZCRCQ;
        }
        int r = wait_for_receiver(1, Frame::Open);
        if (r == INTERRUPTED) return FrameEnd::Interrupted;
        if (r != ZACK) {
          zsdata(TxBuffer, 0, ZCRCE);
          *answer = r;
          return FrameEnd::Answered;
        }
      }
      log_verbose("window = %ld", static_cast<long>(SendPos - AckedPos));
    }
  }
}

// -T: a pass of test text in place of the frame's data.
FrameEnd test_frame() { return run_test_pass() == TestPass::Interrupted ? FrameEnd::Interrupted : FrameEnd::TestOver; }

// ZEOF until the receiver answers it.  OK, ZSKIP, ZRPOS (send again from
// there) or ERROR.
int end_of_file() {
  ignore_interrupt();
  InterruptPending = 0;
  for (;;) {
    store_position(static_cast<uint32_t>(SendPos));
    zsbhdr(ZEOF, OutHeader);
    int r = sync_with_receiver(0);
    switch (r) {
      case ZACK: break;  // ZEOF again
      case ZRPOS: return ZRPOS;
      case ZRINIT: return OK;
      case ZSKIP: return ZSKIP;
      default:
        close_input();
        return ERROR;
    }
  }
}

}  // namespace

void on_interrupt(int) {
  ignore_interrupt();
  InterruptPending = 1;
}

int sync_with_receiver(int any_ack) {
  for (;;) {
    int r = wait_for_receiver(any_ack, Frame::Ended);
    if (r != INTERRUPTED) return r;
    take_interrupt();
  }
}

int stream_file_data() {
  AckedPos = 0;
  SameSyncCount = 0;
  for (;;) {
    if (InterruptRouted == 0) route_interrupt(on_interrupt);
    store_position(static_cast<uint32_t>(SendPos));
    zsbhdr(ZDATA, OutHeader);
    int r = ERROR;
    FrameEnd end = InterruptTest != 0 ? test_frame() : send_frame(&r);
    switch (end) {
      case FrameEnd::Interrupted:
        take_interrupt();
        r = sync_with_receiver(0);
        break;
      case FrameEnd::Stopped:
        r = sync_with_receiver(0);
        break;
      case FrameEnd::EndOfData:
        r = end_of_file();
        if (r == ZRPOS) continue;
        return r;
      case FrameEnd::Answered:
        break;
      case FrameEnd::TestOver:
        return INTERRUPT_TEST_OVER;
    }
    switch (r) {
      case ZRINIT: return OK;
      case ZACK:
      case ZRPOS: break;  // a new frame from SendPos
      case ZSKIP: return ZSKIP;
      default:
        close_input();
        return ERROR;
    }
  }
}

}  // namespace sender
