// SPDX-License-Identifier: MIT
// Limits of the frame layer and their relations.
#pragma once

#include <cstddef>
#include <cstdint>

namespace frame_limits {
constexpr int kCancelRun = 5;           // CAN characters in a row that cancel a session
constexpr int kCancelSwallow = 3;       // CAN characters swallowed right after a ZDLE
constexpr int kHeaderBytes = 4;         // header bytes after the type
constexpr int kCrc16Bytes = 2;          // CRC-16 bytes on the wire
constexpr int kCrc32Bytes = 4;          // CRC-32 bytes on the wire
constexpr int kHexLineEndWait = 1;      // tenths: wait for each character of a hex header's line end
constexpr int kCancelRunWait = 1;       // tenths: wait for the next CAN of a cancel run
constexpr int kPadRun = 16;             // ZPADs in a row free of the garbage allowance; further ones count
constexpr int kHeaderWaitTimeouts = 3;  // read time-outs a header wait lasts at least before its wall-time bound
constexpr int kBitsPerCharacter = 10;   // 8N1 on the line: start bit, 8 data bits, stop bit
// Streaming (the sender's -S, or helper mode, to a receiver that takes a
// continuous stream): unless -w sets them, the bytes that may be on their way
// unacknowledged, and the spacing of the ZCRCQ requests that acknowledge
// them.  The window keeps a 3 Mbit/s line busy with 100 ms of delay each way
// and a pseudo-terminal's buffers on the way; a receiver passes over at most
// a window of an abandoned frame after it asked for the data again.
constexpr unsigned kStreamWindow = 128 * 1024;
constexpr unsigned kStreamSpacing = kStreamWindow / 8;
// A file's CRC (file_crc32) reads the file this many bytes at a time.
constexpr std::size_t kFileCrcBuffer = 65536;
// The longest a binary header takes on the line: ZPAD, ZDLE, the format
// letter, then the type, the header bytes and a CRC-32, every one escaped.
// (The NULs of ZNULLS before a ZDATA header come on top.)
constexpr std::size_t kLongestBinaryHeader = 3 + 2 * (1 + kHeaderBytes + kCrc32Bytes);
// The longest a subpacket of `data` bytes takes on the line: every byte
// escaped, ZDLE and the end code, an escaped CRC-32, the XON.
constexpr std::size_t longest_subpacket(std::size_t data) { return 2 * data + 2 + 2 * kCrc32Bytes + 1; }
static_assert(kCancelSwallow + 2 == kCancelRun, "ZDLE, the swallowed CANs and one more make a cancel run");
static_assert(kStreamSpacing >= 1024 && kStreamWindow >= 2 * kStreamSpacing, "several acknowledgements a window");
}  // namespace frame_limits

// CRC-32 register after a run followed by its own CRC (least significant
// byte first), uncomplemented: the check of every received CRC-32.
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
// CRC-32 start value; senders send the complement of the register.
constexpr uint32_t kCrc32Start = 0xFFFFFFFF;
