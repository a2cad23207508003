// XMODEM/YMODEM block reception.
#pragma once

#include <cstdint>

namespace receiver {

constexpr int BLOCK_EOT = -10;  // receive_block saw EOT

// Reads and verifies one block into `buffer`, waiting `first_timeout` tenths
// for its first byte.  Returns the block number 0..255 (length in
// BlockLength), BLOCK_EOT, or ERROR.
int receive_block(uint8_t* buffer, int first_timeout);
// Block 0 of a YMODEM file into `buffer`: OK (0) or ERROR.
int receive_info_block(uint8_t* buffer);
// The data blocks of one file up to EOT, written with write_block and closed
// with closeit: OK (0), or ERROR with the output file left open.
int receive_file_blocks();

}  // namespace receiver
