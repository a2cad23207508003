// SPDX-License-Identifier: MIT
// The CRC-32 of a file's first bytes, read in large pieces.
#include <cstddef>
#include <cstdint>

#include "frame/frame.h"
#include "frame/limits.h"

FileCrc file_crc32(uint64_t limit, ReadFileData read, void* file) {
  uint8_t buffer[frame_limits::kFileCrcBuffer];
  uint32_t crc = kCrc32Start;
  uint64_t covered = 0;
  while (covered < limit) {
    uint64_t left = limit - covered;
    std::size_t want = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
    long n = read(file, buffer, want);
    if (n <= 0) break;
    crc = update_crc32_run(crc, buffer, static_cast<std::size_t>(n));
    covered += static_cast<uint64_t>(n);
  }
  return {~crc, covered};
}
