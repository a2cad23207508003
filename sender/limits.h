// SPDX-License-Identifier: MIT
// Limits of the sender and their relations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/block_format.h"

namespace sender_limits {
constexpr std::size_t kTxBuffer = kLongBlock;    // one block or subpacket of data, or the file information
constexpr std::size_t kWorkingName = 257;        // 255 characters, room for the '.' that -d may insert, NUL
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;   // sizes above this cannot be announced or positioned
constexpr std::size_t kInputBuffer = 4096;       // bytes read ahead for ASCII mode's byte-by-byte reads
constexpr int kBlockTries = 11;                  // transmissions of one block
constexpr int kEotTries = 10;                    // EOTs before giving up
constexpr int kPathnameWait = 800;               // tenths: wait for the receiver before each file
constexpr int kCanPause = 20;                    // tenths: wait for the CAN that confirms a cancel
// Bytes that answer nothing, taken while waiting for one answer, before the
// wait counts as timed out: a line that never stops talking (noise, an echo
// loop) would otherwise hold the sender for ever.
constexpr int kNoiseLimit = 16384;
// ZMODEM.
constexpr int kMaxLeadingNulls = 1024;           // ZNULLS is taken up to this
constexpr int kInitHeaders = 10;                 // headers read while waiting for ZRINIT
constexpr int kSinitTries = 20;                  // ZSINIT sent before giving up
constexpr unsigned kMinRxbuflen = 32;            // a receiver's buffer length below this means none
constexpr unsigned kMaxRxbuflen = 1024;          // nor above this
constexpr int kRepeatedInitWait = 50;            // tenths: quiet after a repeated ZRINIT before ZFILE again
constexpr int kSyncRepeatsBeforeHalving = 4;     // ZRPOS at one offset taken before blklen is halved
constexpr int kSmallestBlklen = 32;              // blklen is not halved at or below this
constexpr int kOfferAnswers = 50;                // headers read after one file's offers before the receiver is given up
constexpr int kSyncStrays = 100;                 // headers in one wait for the receiver that are no answer to it
constexpr int kFinTries = 10;                    // ZFIN sent at most at the end of a session
constexpr int kCommandWait = 100;                // tenths: ReadTimeout while a command runs at the far end
constexpr int kCommandStrays = 20;               // unexpected answers to a command before giving up
constexpr std::size_t kCrcBuffer = 65536;        // bytes read at a time for a file CRC
constexpr int kTestPasses = 6;                   // -T: passes of test text
constexpr int kTestTextPerPass = 20000;          // -T: characters of test text a pass writes at least
static_assert(kMaxRxbuflen <= kTxBuffer, "a whole receiver buffer fits one subpacket read");
static_assert(kWorkingName <= kTxBuffer / 2, "a name and its information text fit the information block");
}  // namespace sender_limits
