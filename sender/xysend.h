// XMODEM/YMODEM sending: the file information block (YMODEM block 0), the
// data blocks of one file with their acknowledgement rules, EOT.
//
// Block format: SOH (128 data bytes) or STX (1024), the block number modulo
// 256, its ones' complement, the data, then the CRC-16 high byte first
// (BlockCrc) or the 8-bit sum.  The last block is padded with Ctrl-Z.
#pragma once

#include <cstdint>

namespace sender {

constexpr int SOH = 0x01;
constexpr int STX = 0x02;
constexpr int EOT = 0x04;
constexpr int ACK = 0x06;
constexpr int NAK = 0x15;
constexpr int CTRL_Z = 0x1A;
constexpr int kPathnameWait = 800;  // tenths: wait for the receiver before each file

// Announces the file in InputFile under `name` (the working name, rewritten in
// place by -d; at least kWorkingName bytes).  An empty name sends the end of
// a YMODEM batch.  Block 0 is a 128-byte block, or a 1024-byte one when name
// and text do not fit in 128 bytes.  XMODEM: only the console lines.  OK or
// ERROR.
[[nodiscard]] int send_file_header(char* name);

// Waits up to 80 s for the receiver's NAK, 'C' or 'G' (16 KiB of other bytes
// count as a time-out).  0 ready; 1 time-out or cancelled; ERROR when a ZMODEM receiver answered and no ZMODEM session
// could be started.
[[nodiscard]] int wait_receiver_start();

// The data blocks and EOT of InputFile; `size` from its status.  Closes
// InputFile at the end of the data.  OK or ERROR.
[[nodiscard]] int wctx(int64_t size);

// One block of `length` (128 or 1024) bytes, sent up to 11 times until ACK.
// OK or ERROR.
[[nodiscard]] int send_block(const uint8_t* buffer, int number, int length);

// Up to `count` bytes of InputFile into `buffer`, the rest padded with Ctrl-Z
// (AsciiMode: LF sent as CR LF).  Returns `count`, or 0 at the end of the
// data.  A read error also returns 0 and leaves ferror(InputFile) set.
[[nodiscard]] int fill_block(uint8_t* buffer, int count);

}  // namespace sender
