// SPDX-License-Identifier: MIT
// XMODEM/YMODEM block reception.  The block format is in
// frame/block_format.h; the receiver asks for blocks with 'C' (CRC-16) or
// NAK (checksum), answers a good block with ACK and a bad one with NAK after
// the line has gone quiet.
#pragma once

#include <cstdint>

#include "common/results.h"  // BLOCK_EOT, BAD_BLOCK
#include "frame/block_format.h"

namespace receiver {

// Block-exchange state (process-wide); reset_block_state() sets the start
// values, and reset_receiver_state() calls it.
extern int BlockLength;          // 128 after a block begun with SOH, 1024 after STX
extern bool AwaitingFirstBlock;  // no good block yet in this exchange (block 0, or one file's data)
extern int BlockPasses;          // failed passes of the last receive_block; the file loop's messages show it
void reset_block_state();

// Reads and verifies one block into `buffer` (room for 1024 bytes), waiting
// `first_timeout` tenths for its first byte.  Up to kMaxPasses passes
// (receiver_limits): a bad block is drained (until a tenth of quiet,
// kMaxDrain bytes at most) and answered with NAK ('C' or NAK while
// AwaitingFirstBlock), a lone CAN uses a pass.  Returns the block number
// 0..255 (length in BlockLength, AwaitingFirstBlock cleared), BLOCK_EOT, or
// ERROR: two CANs (no cancel sequence sent) or the last pass failed (cancel
// sequence sent).
[[nodiscard]] int receive_block(uint8_t* buffer, int first_timeout);

// Asks for and acknowledges YMODEM block 0 into `buffer` (1024 bytes); the
// bytes behind a 128-byte block 0 are cleared, so the block reads as the
// sender built it.  An EOT met on the way is acknowledged and the request
// repeated.  Returns OK (0), or ERROR (another block number, or a failed
// receive_block).
[[nodiscard]] int receive_info_block(uint8_t* buffer);

// The data blocks of one file up to EOT, into BlockBuffer: each new block is
// written with write_block before it is acknowledged, cut to RemainingLength
// when a length was announced; a repeated block is acknowledged, not written
// again.  EOT closes the file with closeit and is acknowledged; an EOT before
// the announced length is answered with NAK like a bad block (kMaxPasses in
// a row cancel), and the last good block repeated more than kDuplicateBlocks
// times in a row cancels too.  Returns OK, or ERROR with the output file
// left open: a failed block, a block number out of sequence ("Sync Error"),
// a failed write or close.
[[nodiscard]] int receive_file_blocks();

}  // namespace receiver
