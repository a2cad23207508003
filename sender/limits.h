// Limits of the sender and their relations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/block_format.h"

namespace sender_limits {
constexpr std::size_t kTxBuffer = kLongBlock;    // one block or subpacket of data, or the file information
constexpr std::size_t kWorkingName = 257;        // 255 characters, room for the '.' that -d may insert, NUL
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;   // sizes above this cannot be announced or positioned
constexpr int kBlockTries = 11;                  // transmissions of one block
constexpr int kEotTries = 10;                    // EOTs before giving up
constexpr int kPathnameWait = 800;               // tenths: wait for the receiver before each file
constexpr int kCanPause = 20;                    // tenths: wait for the CAN that confirms a cancel
// Bytes that answer nothing, taken while waiting for one answer, before the
// wait counts as timed out: a line that never stops talking (noise, an echo
// loop) would otherwise hold the sender for ever.
constexpr int kNoiseLimit = 16384;
static_assert(kWorkingName <= kTxBuffer / 2, "a name and its information text fit the information block");
}  // namespace sender_limits
