// SPDX-License-Identifier: MIT
// Header transmission: hex headers and the two binary forms.
#include <cstdint>

#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// Headers are built byte by byte into a FrameWriter: pad, ZDLE, a format letter, then the type,
// four header bytes and a CRC, as hex digits or as escaped binary. The header functions also set
// the writer's OutCrc32, which zsdata reads to pick its check, so a header has to go out before
// its subpackets on the same writer. The overloads without a writer use LineWriter and share its
// state.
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

// Lowest byte first: 0x00012345 is stored as 45 23 01 00.
void store_position(uint8_t* header, uint32_t position) {
  header[ZP0] = static_cast<uint8_t>(position);
  header[ZP1] = static_cast<uint8_t>(position >> 8);
  header[ZP2] = static_cast<uint8_t>(position >> 16);
  header[ZP3] = static_cast<uint8_t>(position >> 24);
}

void store_position(uint32_t position) { store_position(OutHeader, position); }

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t header_position(const uint8_t* header) {
  return static_cast<uint32_t>(header[ZP0]) | static_cast<uint32_t>(header[ZP1]) << 8 |
         static_cast<uint32_t>(header[ZP2]) << 16 | static_cast<uint32_t>(header[ZP3]) << 24;
}

// Headers carry 32 bits, so the offset is compared modulo 2^32: 0x100000005 matches position 5.
bool same_position(int64_t offset, uint32_t position) { return static_cast<uint32_t>(offset) == position; }

void zputhex(FrameWriter* w, int value) {
  if (Verbose >= kShowHexDigits) log_verbose("zputhex: %02X", static_cast<unsigned>(value));
  writer_put(w, kHexDigits[(value & 0xf0) >> 4]);
  writer_put(w, kHexDigits[value & 0x0f]);
}

void zshhdr(FrameWriter* w, int type, const uint8_t* header) {
  zshhdr_queued(w, type, header);
  writer_flush(w);
}

void zshhdr_queued(FrameWriter* w, int type, const uint8_t* header) {
  log_header("zshhdr", type, header);
  writer_put(w, ZPAD);
  writer_put(w, ZPAD);
  writer_put(w, ZDLE);
  writer_put(w, ZHEX);
  zputhex(w, type);
  uint16_t crc = update_crc16(0, static_cast<uint8_t>(type));
  // A hex header has a CRC-16, and zrdata expects CRC-32 subpackets only after ZBIN32, so what
  // follows must be CRC-16 too.
  w->OutCrc32 = false;
  for (int i = 0; i < 4; ++i) {
    zputhex(w, header[i]);
    crc = update_crc16(crc, header[i]);
  }
  // Two zero bytes finish the CRC-16, in the places where the reader will feed the two CRC bytes.
  crc = update_crc16(update_crc16(crc, 0), 0);
  zputhex(w, crc >> 8);
  zputhex(w, crc);  // the whole value: its low byte is what goes out
  // The reader's after_check drops the CR and the one character after it.
  writer_put(w, 0x0d);
  writer_put(w, 0x8a);
  if (type != ZFIN && type != ZACK) writer_put(w, XON);
}

void zsbhdr(FrameWriter* w, int type, const uint8_t* header) {
  log_header("zsbhdr", type, header);
  if (type == ZDATA) {
    for (int i = 0; i < LeadingNulls; ++i) writer_put(w, 0);
  }
  writer_put(w, ZPAD);
  writer_put(w, ZDLE);
  // Settled before the format letter, so header and following subpackets use the same CRC.
  w->OutCrc32 = SendCrc32;
  if (w->OutCrc32) {
    writer_put(w, ZBIN32);
    send_escaped(w, type);
    uint32_t crc = update_crc32(kCrc32Start, static_cast<uint8_t>(type));
    for (int i = 0; i < 4; ++i) {
      send_escaped(w, header[i]);
      crc = update_crc32(crc, header[i]);
    }
    // The reader runs its register over these complemented bytes too and ends at kCrc32Residue.
    crc = ~crc;
    for (int shift = 0; shift < 32; shift += 8) send_escaped(w, static_cast<int>(crc >> shift));
  } else {
    writer_put(w, ZBIN);
    send_escaped(w, type);
    uint16_t crc = update_crc16(0, static_cast<uint8_t>(type));
    for (int i = 0; i < 4; ++i) {
      send_escaped(w, header[i]);
      crc = update_crc16(crc, header[i]);
    }
    // Unlike the CRC-32, this one goes out high byte first.
    crc = update_crc16(update_crc16(crc, 0), 0);
    send_escaped(w, crc >> 8);
    send_escaped(w, crc);
  }
  // The subpackets of a ZDATA frame follow at once: no flush between them.
  if (type != ZDATA) writer_flush(w);
}

void zputhex(int value) { zputhex(&LineWriter, value); }
void zshhdr(int type, const uint8_t* header) { zshhdr(&LineWriter, type, header); }
void zshhdr_queued(int type, const uint8_t* header) { zshhdr_queued(&LineWriter, type, header); }
void zsbhdr(int type, const uint8_t* header) { zsbhdr(&LineWriter, type, header); }
