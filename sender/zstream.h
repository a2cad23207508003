// SPDX-License-Identifier: MIT
// ZMODEM data streaming: one file's data as ZDATA frames of subpackets and
// ZEOF (the frame pump, sender/zpump.h), the receiver's answers and the
// recovery from its ZRPOS (sender/zanswer.h), and the interrupt while the
// data goes out (sender/zinterrupt.h).  The line is read only where the
// sender waits: after a ZCRCW, when the window is full, after ZEOF, and
// after an interrupt; and while it streams, between subpackets.
#pragma once

#include <cstdint>

#include "sender/zinterrupt.h"  // on_interrupt

namespace sender {

// Sends the data of the input from SendPos (set with LastSyncPos by the
// ZRPOS that started the data phase) and ZEOF.  OK (the receiver answered
// with ZRINIT once the ZEOF at the file's end went out: the file is
// complete), ZSKIP, or ERROR (a ZRINIT before that ZEOF included); the
// input is closed
// when it returns.  Under -T the data is the interrupt test's text
// (sender/interrupt_test.h), and the end of the test returns
// INTERRUPT_TEST_OVER.  The interrupt goes to on_interrupt from each frame
// start to the end of the data, and is ignored when it returns.
[[nodiscard]] int stream_file_data();

// Reads the receiver's headers until one of: ZRPOS (the input is positioned
// there; repeated ZRPOS at one offset halve blklen), ZACK (every one with
// `any_ack`, else only one at SendPos), ZRINIT or ZSKIP (the input closed),
// or ERROR (ZCAN, ZABORT, ZFIN, a time-out, a failed seek, a count where no
// subpacket ended, or kSyncStrays headers that answer nothing).  Other
// headers are answered with ZNAK.  The counts are judged as those of a file
// whose data started at SendPos.
[[nodiscard]] int sync_with_receiver(bool any_ack);

}  // namespace sender
