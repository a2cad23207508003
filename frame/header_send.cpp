// SPDX-License-Identifier: MIT
// Header transmission: hex headers and the two binary forms.
#include <cstdint>

#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void log_header(const char* who, int type, const uint8_t* header) {
  if (Verbose < kShowDebug) return;
  unsigned long position = header_position(header);
  const char* name = frame_type_name(type);
  if (name != nullptr) {
    log_verbose("%s: %s %lx", who, name, position);
  } else {
    log_verbose("%s: %d %lx", who, type, position);
  }
}

}  // namespace

void store_position(uint32_t position) {
  OutHeader[ZP0] = static_cast<uint8_t>(position);
  OutHeader[ZP1] = static_cast<uint8_t>(position >> 8);
  OutHeader[ZP2] = static_cast<uint8_t>(position >> 16);
  OutHeader[ZP3] = static_cast<uint8_t>(position >> 24);
}

uint32_t header_position(const uint8_t* header) {
  return static_cast<uint32_t>(header[ZP0]) | static_cast<uint32_t>(header[ZP1]) << 8 |
         static_cast<uint32_t>(header[ZP2]) << 16 | static_cast<uint32_t>(header[ZP3]) << 24;
}

bool same_position(int64_t offset, uint32_t position) { return static_cast<uint32_t>(offset) == position; }

void zputhex(int value) {
  if (Verbose >= kShowHexDigits) log_verbose("zputhex: %02X", static_cast<unsigned>(value));
  send_byte(kHexDigits[(value & 0xf0) >> 4]);
  send_byte(kHexDigits[value & 0x0f]);
}

void zshhdr(int type, const uint8_t* header) {
  zshhdr_queued(type, header);
  flush_output();
}

void zshhdr_queued(int type, const uint8_t* header) {
  log_header("zshhdr", type, header);
  send_byte(ZPAD);
  send_byte(ZPAD);
  send_byte(ZDLE);
  send_byte(ZHEX);
  zputhex(type);
  uint16_t crc = update_crc16(0, static_cast<uint8_t>(type));
  OutCrc32 = false;
  for (int i = 0; i < 4; ++i) {
    zputhex(header[i]);
    crc = update_crc16(crc, header[i]);
  }
  crc = update_crc16(update_crc16(crc, 0), 0);
  zputhex(crc >> 8);
  zputhex(crc);  // the whole value: its low byte is what goes out
  send_byte(0x0d);
  send_byte(0x8a);
  if (type != ZFIN && type != ZACK) send_byte(XON);
}

void zsbhdr(int type, const uint8_t* header) {
  log_header("zsbhdr", type, header);
  if (type == ZDATA) {
    for (int i = 0; i < LeadingNulls; ++i) send_byte(0);
  }
  send_byte(ZPAD);
  send_byte(ZDLE);
  OutCrc32 = SendCrc32;
  if (OutCrc32) {
    send_byte(ZBIN32);
    send_escaped(type);
    uint32_t crc = update_crc32(kCrc32Start, static_cast<uint8_t>(type));
    for (int i = 0; i < 4; ++i) {
      send_escaped(header[i]);
      crc = update_crc32(crc, header[i]);
    }
    crc = ~crc;
    for (int shift = 0; shift < 32; shift += 8) send_escaped(static_cast<int>(crc >> shift));
  } else {
    send_byte(ZBIN);
    send_escaped(type);
    uint16_t crc = update_crc16(0, static_cast<uint8_t>(type));
    for (int i = 0; i < 4; ++i) {
      send_escaped(header[i]);
      crc = update_crc16(crc, header[i]);
    }
    crc = update_crc16(update_crc16(crc, 0), 0);
    send_escaped(crc >> 8);
    send_escaped(crc);
  }
  // The subpackets of a ZDATA frame follow at once: no flush between them.
  if (type != ZDATA) flush_output();
}
