// SPDX-License-Identifier: MIT
// Limits of the receiver and their relations: buffer sizes, waits (tenths of
// a second), and counts of attempts, passes and answers.
#pragma once

#include <cstddef>

#include "frame/block_format.h"
#include "frame/limits.h"

namespace receiver_limits {
// Buffers, bytes.
constexpr std::size_t kBlockData = 1024;              // largest block or subpacket
constexpr std::size_t kBlockBuffer = kBlockData + 1;  // the subpacket reader may store one byte beyond
constexpr std::size_t kOutputName = 257;              // 256 characters and the terminating NUL
constexpr std::size_t kOutputBuffer = 8 * 1024;       // file data gathered before a write
constexpr std::size_t kTemporaryName = 48;            // a replacement's temporary name: ".gw<pid>-<n>.part"
constexpr std::size_t kAttention = 32;                // longest attention string
constexpr std::size_t kAttentionBuffer = kAttention + 1;
constexpr std::size_t kReasonText = 96;       // why a file failed, on its summary line
constexpr std::size_t kRefusedName = 80;      // characters of a refused name its message shows
constexpr long kUnknownLength = 2000000000L;  // RemainingLength when nothing was announced

// XMODEM/YMODEM blocks.
constexpr int kInfoBlockWait = 100;   // tenths: first byte of block 0
constexpr int kLongBlockWait = 130;   // tenths: first byte of data blocks 1, 129, 257, ...
constexpr int kBlockWait = 50;        // tenths: first byte of every other data block
constexpr int kRetryBlockWait = 40;   // tenths: first byte after a failed pass, once a block of the exchange was good
constexpr int kByteWait = 1;          // tenths: every other byte of a block; the drain's quiet period
constexpr int kMaxPasses = 5;         // failed passes of one block before the cancel sequence
constexpr int kMaxDrain = 8 * 1024;   // bytes dropped at most after a failed pass
constexpr int kDuplicateBlocks = 20;  // the last good block received again in a row before the transfer fails

// ZMODEM session start and end.
constexpr int kAttempts = 5;            // handshake attempts before any ZMODEM header was seen
constexpr int kAttemptsAfterSeen = 15;  // handshake attempts once the far end spoke ZMODEM
constexpr int kAnswersPerAttempt = 16;  // headers taken in one handshake attempt before it ends
constexpr int kCompletionAnswers = 20;  // ZCOMPL headers at most after a command
constexpr int kFinTries = 3;            // ZFIN headers at most at the end of a session
constexpr int kFinWait = 100;           // tenths: wait for the first "O" after each ZFIN
constexpr int kFinGrace = 5;            // tenths: wait for it after the sender's ZFIN came again
constexpr int kSecondOWait = 10;        // tenths: wait for the second "O"

// ZMODEM files.
constexpr int kFileRetries = 20;      // errors in a row one ZMODEM file survives
constexpr int kStrayHeaders = 50;     // a file's headers in a row that bring no data (offer again, stale ZEOF, no CRC)
constexpr int kEmptySubpackets = 50;  // a file's good subpackets in a row that hold no data
// After each ZRPOS to a sender that streams, what is left of the frame it
// abandons (a whole window of it, and what the line's buffers hold) is
// passed over without a retry, until the ZDATA asked for comes: at most
// kPassOverBytes bytes and kPassOverWaits time-outs of the line.  Where that
// frame asks for an answer the ZRPOS goes again, kPassOverAsks times at
// most in one pass, once kAskAgainBytes came since the last.
constexpr long long kPassOverBytes = 2LL * frame_limits::kStreamWindow + 64 * 1024;
constexpr int kPassOverWaits = 3;
constexpr int kPassOverAsks = 16;
// What comes within this many bytes of a ZRPOS was sent before the sender
// heard it: the first subpacket of a frame, every byte escaped, and its header.
constexpr uint64_t kAskAgainBytes = frame_limits::longest_subpacket(kBlockData) + frame_limits::kLongestBinaryHeader;
constexpr int kResumeAsks = 3;  // ZCRC requests for a resumed file before it starts afresh

// Output files.
constexpr int kTemporaryTries = 100;  // names tried for a replacement's temporary file

static_assert(kBlockBuffer > kBlockData, "room for the over-long subpacket byte");
static_assert(kBlockData >= static_cast<std::size_t>(kLongBlock), "a 1024-byte block fits the block buffer");
static_assert(kOutputBuffer >= kBlockData, "a whole block or subpacket fits the output buffer");
static_assert(kOutputName <= kBlockData, "a name that fits the block may still be refused as too long");
static_assert(kMaxDrain >= 4 * (kLongBlock + kBlockNumberBytes + 3), "the drain spans several whole blocks");
static_assert(kAttemptsAfterSeen >= kAttempts, "a sender that spoke ZMODEM is waited for at least as long");
static_assert(kPassOverBytes > static_cast<long long>(frame_limits::kStreamWindow), "a whole window passed over");
// ".gw", a pid of up to 19 digits, "-", the try number, ".part" and the NUL.
static_assert(kTemporaryTries <= 1000 && kTemporaryName >= 3 + 19 + 1 + 3 + 5 + 1, "every temporary name fits");
}  // namespace receiver_limits
