// SPDX-License-Identifier: MIT
// Limits of the frame layer and their relations.
#pragma once

#include <cstdint>

namespace frame_limits {
constexpr int kCancelRun = 5;               // CAN characters in a row that cancel a session
constexpr int kCancelSwallow = 3;           // CAN characters swallowed right after a ZDLE
constexpr int kHeaderBytes = 4;             // header bytes after the type
constexpr int kCrc16Bytes = 2;              // CRC-16 bytes on the wire
constexpr int kCrc32Bytes = 4;              // CRC-32 bytes on the wire
constexpr int kHexLineEndWait = 1;          // tenths: wait for each character of a hex header's line end
constexpr int kCancelRunWait = 1;           // tenths: wait for the next CAN of a cancel run
constexpr int kPadRun = 16;                 // ZPADs in a row free of the garbage allowance; further ones count
constexpr int kHeaderWaitTimeouts = 3;      // read time-outs a header wait lasts at least before its wall-time bound
constexpr int kBitsPerCharacter = 10;       // 8N1 on the line: start bit, 8 data bits, stop bit
static_assert(kCancelSwallow + 2 == kCancelRun, "ZDLE, the swallowed CANs and one more make a cancel run");
}  // namespace frame_limits

// CRC-32 register after a run followed by its own CRC (least significant
// byte first), uncomplemented: the check of every received CRC-32.
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
// CRC-32 start value; senders send the complement of the register.
constexpr uint32_t kCrc32Start = 0xFFFFFFFF;
