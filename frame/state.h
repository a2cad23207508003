// SPDX-License-Identifier: MIT
// Process-wide state of the frame layer, shared by both programs' session
// code.  reset_frame_state() sets the start values.
#pragma once

#include <cstdint>

#include "frame/writer.h"

extern uint8_t OutHeader[4];  // header bytes to send: ZP0..ZP3 / ZF3..ZF0
extern uint8_t InHeader[4];   // bytes of the last header read
extern uint32_t InPosition;   // position carried by the last header read
extern int ReadTimeout;       // read time-out of the frame layer, tenths of a second
extern int ReceiveWindow;     // receiver's -w; part of the header garbage allowance
extern int EscapeControls;    // escape every control character
extern bool SendCrc32;        // binary headers with CRC-32
extern int InCrc32;           // 'C' after a ZBIN32 header was read, else 0
extern int LastHeaderFormat;  // 'A', 'B' or 'C' of the header being read, 0 before
extern int ReceivedLength;    // data bytes of the last subpacket read
// The last subpacket read holds, as data, what two subpackets would be if a
// lost ZDLE had turned the end of the first into data: a ZCRCG or ZCRCQ
// letter and two bytes after which the CRC-16 starts over.  With CRC-16 such
// a pair passes its check as one, so the reader cannot tell the two apart;
// CRC-32 subpackets are never in doubt.
extern bool SubpacketInDoubt;
extern bool ZmodemSeen;   // a header passed its CRC check since the start
extern int LeadingNulls;  // NULs sent before a binary ZDATA header
// The writer of the line's own output: its queue is the line's, and it holds
// the escaper's memory (PrevSentByte) and the CRC kind (OutCrc32) of what
// went out there.  The calls without a writer write with it (frame.h).
extern FrameWriter LineWriter;
// Characters the current read may still pass over unseen: garbage before a
// header, and XON/XOFF or (escaping) stray control characters inside one or
// inside a subpacket.  zgethdr and zrdata set it to ReceiveWindow + Baudrate.
extern long long GarbageLeft;

// Takes one from GarbageLeft; false, after "Garbage count exceeded", when
// it is used up.
[[nodiscard]] bool pass_over_garbage();

void reset_frame_state();
