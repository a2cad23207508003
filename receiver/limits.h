// SPDX-License-Identifier: MIT
// Sizes of the receiver's fixed buffers and their relations.
#pragma once

#include <cstddef>

namespace receiver_limits {
constexpr std::size_t kBlockData = 1024;            // largest block or subpacket
constexpr std::size_t kBlockBuffer = kBlockData + 1;  // the subpacket reader may store one byte beyond
constexpr std::size_t kOutputName = 257;            // 256 characters and the terminating NUL
constexpr std::size_t kOutputBuffer = 8 * 1024;     // file data gathered before a write
constexpr std::size_t kTemporaryName = 48;          // a replacement's temporary name: ".gw<pid>-<n>.part"
constexpr std::size_t kAttention = 32;              // longest attention string
constexpr std::size_t kAttentionBuffer = kAttention + 1;
constexpr long kUnknownLength = 2000000000L;        // RemainingLength when nothing was announced
constexpr int kAnswersPerAttempt = 16;             // headers taken in one handshake attempt before it ends
constexpr int kFileStrays = 50;                     // a file's headers in a row that bring no data (offer again, stale ZEOF)
constexpr int kFileRetries = 20;                    // errors in a row one ZMODEM file survives
constexpr int kStaleSkips = 2;                      // results of an abandoned frame skipped after each ZRPOS: its ZCRCW end and one more
constexpr std::size_t kCrcBuffer = 65536;           // bytes read at a time for the CRC of a kept copy
constexpr int kResumeAsks = 3;                      // ZCRC requests for a resumed file before it starts afresh
static_assert(kBlockBuffer > kBlockData, "room for the over-long subpacket byte");
static_assert(kOutputBuffer >= kBlockData, "a whole block or subpacket fits the output buffer");
static_assert(kOutputName <= kBlockData, "a name that fits the block may still be refused as too long");
}  // namespace receiver_limits
