// SPDX-License-Identifier: MIT
// The CRC steps of frame/crc.cpp's tables, inline, for the frame layer's
// loops over whole headers and subpackets: no call per byte.  Everything
// outside the frame layer uses update_crc16 and update_crc32 (frame/frame.h),
// which give the same values.
#pragma once

#include <cstdint>

namespace crc_tables {
extern const uint16_t (&kCrc16)[256];  // CRC-16/XMODEM, polynomial 0x1021, most significant bit first
extern const uint32_t (&kCrc32)[256];  // CRC-32, reflected polynomial 0xedb88320
}  // namespace crc_tables

// The byte enters at the low end, so the register runs two bytes behind the
// finished CRC: senders feed two zero bytes before sending it.
inline uint16_t crc16_step(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>(crc_tables::kCrc16[(crc >> 8) & 0xff] ^ (crc << 8) ^ byte);
}

inline uint32_t crc32_step(uint32_t crc, uint8_t byte) { return crc_tables::kCrc32[(crc ^ byte) & 0xff] ^ (crc >> 8); }
