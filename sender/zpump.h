// SPDX-License-Identifier: MIT
// The frame pump: one file's ZMODEM data on the line, as ZDATA frames of
// subpackets, then ZEOF.  Its states are the line's: a frame starting, data
// going out, a full window (the frame open, a ZACK awaited), the wait for
// the answer after a frame and after ZEOF.  How each subpacket ends says when
// the receiver must answer (the buffer's and the window's allowances); when
// the window is full is decided in one place.  Every answer goes through
// hear (sender/zanswer.h), every wait after a frame through
// wait_after_frame.
//
// The next frame made ready: while the sender waits for the answer to a
// ZCRCW, the next frame's ZDATA header and first subpacket are written with
// a writer of their own into a buffer of their own (frame/writer.h), the
// data read ahead into TxBuffer.  A ZACK at SendPos sends them in the write
// that follows it, and the line's writer takes over their escaper memory;
// any other answer drops them (a ZRPOS drops the data read ahead too).  Nothing
// of the line's or the frame layer's state changes while they wait.
#pragma once

#include <cstdint>

#include "frame/vocabulary.h"
#include "frame/writer.h"
#include "sender/limits.h"
#include "sender/zanswer.h"

namespace sender {

// What one frame may still send before the receiver must answer.
struct Allowance {
  int buffer_credit = 0;        // bytes before a ZCRCW is due: Rxbuflen at the frame's start (0: no limit)
  uint32_t window_spacing = 0;  // bytes sent since the last ZCRCQ (with a window)
  bool first_asks = false;      // streaming: the frame's first subpacket asks for its answer (ZCRCQ)
};

// The next frame's start, made ready while the sender waits for the answer
// to a ZCRCW.
struct NextFrame {
  bool ready = false;       // `writer` holds the ZDATA header and first subpacket
  bool read_ahead = false;  // TxBuffer holds the `n` bytes from SendPos (n < 0: the read failed, and stays so)
  int n = 0;
  bool last = false;     // they are the last of the input
  int end = ZCRCG;       // the end chosen for the subpacket
  Allowance allowance;   // the frame's allowance once that subpacket is sent
  FrameWriter writer{};  // writes into `bytes`
  uint8_t bytes[sender_limits::kFrameStart];
};

// What the pump keeps about the file under way.
struct DataStream {
  ReceiverCounts counts{};
  Allowance allowance;       // of the frame in progress
  int last_end = ZCRCG;      // end of the frame's last subpacket sent
  int result = ERROR;        // how the data ended
  bool eof_sent = false;     // a ZEOF at the file's end went out: a ZRINIT from now on answers it
  int timeouts = 0;          // waits that ran out since the receiver last answered as it should
  bool asked_early = false;  // a full window's wait was cut short at the answer's due time meanwhile
  int64_t queued_from = 0;   // offset of the first data in the line's queue (SendPos when it is empty)
  NextFrame next;
};

// One file's data from SendPos, then ZEOF: OK (the receiver answered with
// ZRINIT once the ZEOF at the file's end went out: the file is complete),
// ZSKIP, ERROR (the input closed; also a ZRINIT before that ZEOF, after a
// line on standard error), or under -T INTERRUPT_TEST_OVER.  `d` is fresh,
// its counts those of the file.  A wait that runs out gets the receiver
// asked again (ask_again), the kAsksAgain + 1st in a row fails the file.
[[nodiscard]] int pump_data(DataStream* d);

// The wait for the receiver after a frame, a ZEOF or an interrupt: the
// answer as wait_for_receiver gives it (TIMEOUT when nothing came).  An
// interrupt gives up what was in progress (take_interrupt: a second one ends
// the program) and the wait goes on.
[[nodiscard]] int wait_after_frame(DataStream* d, bool any_ack, WaitPlace place);

}  // namespace sender
