// SPDX-License-Identifier: MIT
// The two checks a frame reader keeps, as rules its loop takes as a type, so
// that one loop serves both: the register at its start value, one step for
// each covered byte and each CRC byte as it arrives, and whether the check
// holds once the CRC bytes are in.  The header reader takes them as they
// are; the subpacket reader adds its own watch for subpackets that a lost
// ZDLE joined.
#pragma once

#include <cstdint>

#include "frame/crc_step.h"
#include "frame/limits.h"

// Hex and ZBIN headers and the subpackets after them.
struct Crc16Check {
  static constexpr int kBytes = frame_limits::kCrc16Bytes;  // on the wire, high byte first
  uint16_t value = 0;
  void add(int c) { value = crc16_step(value, static_cast<uint8_t>(c)); }
  // The register runs two bytes behind: over its own CRC it comes to 0.
  bool holds() const { return value == 0; }
};

// ZBIN32 headers and the subpackets after them.
struct Crc32Check {
  static constexpr int kBytes = frame_limits::kCrc32Bytes;  // on the wire, least significant byte first
  uint32_t value = kCrc32Start;
  void add(int c) { value = crc32_step(value, static_cast<uint8_t>(c)); }
  bool holds() const { return value == kCrc32Residue; }
};
