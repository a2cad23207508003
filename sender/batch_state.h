// SPDX-License-Identifier: MIT
// The sender's batch state: what lives from one file of the list to the
// next (batch.cpp, file_info.cpp, and the protocols that read the file).
// reset_sender_state() (sender/settings.h) sets the start values.
#pragma once

#include <cstdint>

#include "sender/limits.h"

namespace sender {

struct InputStream;  // sender/input_file.cpp

extern InputStream* InputFile;    // the file being sent while it is open (sender/input_file.h), else nullptr
extern int FilesOpened;           // files opened so far in this batch
extern int FilesRemaining;        // files still to send, counting the current one
extern int32_t BytesRemaining;    // bytes still to send, counting the current file
extern bool AnnounceDirectories;  // per file: the working name keeps its directories (a file of a tree), -f or not
extern uint8_t TxBuffer[sender_limits::kTxBuffer];  // the file information, then each block or subpacket

// The state that starts afresh with every file: AnnounceDirectories,
// SectorCount, PendingLineFeed (sender/block_state.h), EndOfInput and
// ReceiverRefusal (sender/zmodem_state.h).
void reset_file_send_state();

}  // namespace sender
