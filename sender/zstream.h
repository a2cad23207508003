// SPDX-License-Identifier: MIT
// ZMODEM data streaming: ZDATA frames of subpackets, the choice of each
// subpacket's end (and with it when the receiver must answer), the receive
// buffer and the transmit window, ZEOF, and recovery from the receiver's
// ZRPOS.  The line is read only where the sender waits: after a ZCRCW, when
// the window is full, after ZEOF, and after an interrupt.
#pragma once

#include <cstdint>

namespace sender {

// Sends the data of the input from SendPos (set with LastSyncPos by the
// ZRPOS that started the data phase) and ZEOF.  OK (the receiver answered
// with ZRINIT: the file is complete), ZSKIP, or ERROR; the input is closed
// when it returns.  Under -T the data is the interrupt test's text
// (sender/interrupt_test.h), and the end of the test returns
// INTERRUPT_TEST_OVER.
[[nodiscard]] int stream_file_data();

// Reads the receiver's headers until one of: ZRPOS (the input is positioned
// there; repeated ZRPOS at one offset halve blklen), ZACK (every one with
// `any_ack`, else only one at SendPos), ZRINIT or ZSKIP (the input closed),
// or ERROR (ZCAN, ZABORT, ZFIN, a time-out, a failed seek, a count where no
// subpacket ended, or kSyncStrays headers that answer nothing).  Other
// headers are answered with ZNAK.
[[nodiscard]] int sync_with_receiver(bool any_ack);

// The interrupt handler while data is streamed: the frame in progress is
// abandoned and the sender waits for the receiver's next header.  Sets
// InterruptPending and InterruptHandled.  Another interrupt while
// InterruptHandled is set, or within kSecondInterruptMs after the data went
// on, ends the program as on_signal does.  Under -T each interrupt is the
// protocol's and the signal is ignored until the next frame.  Runs only
// inside the line's waits; async-signal-safe.
void on_interrupt(int signal);
// A position the receiver asks for (ZRPOS) lies within the file: at most its
// length, where the input has a known end (a pipe or standard input has
// none, and any position passes).  Otherwise false, after a line on
// standard error: the file fails, is never reported as sent, and -u keeps
// it.
[[nodiscard]] bool position_in_file(uint32_t position);

}  // namespace sender
