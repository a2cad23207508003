// SPDX-License-Identifier: MIT
// The XMODEM/YMODEM block state (xysend.cpp): set by the receiver's requests
// and answers, for the rest of the batch unless noted.
// reset_sender_state() (sender/settings.h) sets the start values.
#pragma once

#include <cstdint>

#include "sender/limits.h"

namespace sender {

extern bool BlockCrc;    // blocks end with CRC-16, not the 8-bit sum
extern bool GMode;       // receiver asked for 'G': blocks are not acknowledged
extern bool FirstBlock;  // no block acknowledged yet for this file
// Per file (reset_file_send_state):
extern int SectorCount;       // 128-byte units acknowledged for this file (progress only)
extern bool PendingLineFeed;  // ASCII mode split CR/LF at a block end: LF opens the next

}  // namespace sender
