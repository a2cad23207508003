// Sizes of the line layer's fixed buffers.
#pragma once

#include <cstddef>

namespace line_limits {
constexpr std::size_t kOutputBuffer = 16384;  // bytes queued by send_byte before a write
constexpr std::size_t kInputBuffer = 16384;   // bytes taken from the port by one read
constexpr std::size_t kDeviceName = 4096;     // longest device path, terminating NUL included
constexpr std::size_t kErrorText = 300;       // PortError's message and text buffers
constexpr int kDrainLimitMs = 2000;           // longest wait for pending output at exit
static_assert(kOutputBuffer >= 1024 * 2 + 64, "a whole escaped subpacket fits between flushes");
static_assert(kDeviceName > 20, "room for the COM-style names");
}  // namespace line_limits
