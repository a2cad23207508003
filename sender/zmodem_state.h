// SPDX-License-Identifier: MIT
// The sender's ZMODEM session state (zsession.cpp, the stream's zstream.cpp,
// zpump.cpp and zanswer.cpp, interrupt_test.cpp).  Positions are file
// offsets; the wire carries their low 32 bits.  reset_sender_state()
// (sender/settings.h) sets the start values.
//
// Terse names the protocol fixes: Rxbuflen is the receiver's buffer length;
// Tcount the count of test text written in a pass of -T.
#pragma once

#include <cstdint>

#include "frame/refusal.h"

namespace sender {

extern int ReceiverFlags;  // ZF0 of the receiver's ZRINIT: CANFDX, CANOVIO (streaming), CANFC32 and ESCCTL are used
// The session streams: the sender wanted it (StreamWanted, helper mode) and
// the receiver's ZRINIT offered a buffer length of 0 with CANFDX and CANOVIO.
// Then no ZCRCW ends a frame but -l's, a window bounds what is unacknowledged
// (frame_limits::kStreamWindow unless -w), and the sender watches the line
// between subpackets.
extern bool Streaming;
extern unsigned Rxbuflen;    // bytes sent after a ZDATA header before a ZCRCW, 32..1024; 0 while streaming: no limit
extern int64_t SendPos;      // offset of the next byte to send; the position of ZDATA and ZEOF
extern int64_t AckedPos;     // offset of the last ZACK or ZRPOS received
extern int64_t LastSyncPos;  // offset of the last ZRPOS: the subpacket that starts there ends ZCRCW
extern int SameSyncCount;    // ZRPOS headers at the same offset as the one before
extern int InterruptTestPasses;  // -T: passes of test text left
extern int32_t Tcount;           // -T: characters of test text written in this pass
// Per file (reset_file_send_state):
extern bool EndOfInput;          // the last read of the file returned fewer than blklen bytes
extern Refusal ReceiverRefusal;  // why the receiver's ZSKIP refused the file (frame/refusal.h); None: a plain skip

}  // namespace sender
