// SPDX-License-Identifier: MIT
// The far end of the line for the frame tests: byte runs, subpackets and
// binary headers as a sender puts them on the line, and the check of what the
// code under test left unread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "frame/frame.h"
#include "line/line.h"
#include "tests/support/hexdump.h"

using Bytes = std::vector<uint8_t>;

// Concatenates byte runs and ASCII text: wire({0x2a, 0x2a}, "0100", {0x0d}).
struct Run {
  Bytes bytes;
  Run(std::initializer_list<uint8_t> list) : bytes(list) {}
  Run(const char* text) : bytes(bytes_of(text)) {}
  Run(const Bytes& b) : bytes(b) {}
};
inline Bytes wire(std::initializer_list<Run> runs) {
  Bytes out;
  for (const Run& r : runs) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

// The far end's subpackets and binary headers, built independently of the
// code under test: this encoder escapes ZDLE, DLE, XON and XOFF, with or
// without the parity bit, and nothing else.
inline uint16_t crc16_of(const Bytes& bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) crc = update_crc16(crc, b);
  return update_crc16(update_crc16(crc, 0), 0);
}
inline uint32_t crc32_of(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) crc = update_crc32(crc, b);
  return ~crc;
}
inline void put_escaped(Bytes& out, uint8_t b) {
  uint8_t low = b & 0x7f;
  if (low == 0x18 || low == 0x10 || low == 0x11 || low == 0x13) {
    out.push_back(0x18);
    out.push_back(b ^ 0x40);
  } else {
    out.push_back(b);
  }
}

// Subpacket as a sender puts it on the line: escaped data, ZDLE end, CRC.
inline Bytes subpacket(const Bytes& data, uint8_t end, bool crc32) {
  Bytes out;
  for (uint8_t b : data) put_escaped(out, b);
  out.push_back(0x18);
  out.push_back(end);
  Bytes covered = data;
  covered.push_back(end);
  if (crc32) {
    uint32_t crc = crc32_of(covered);
    for (int shift = 0; shift < 32; shift += 8) put_escaped(out, static_cast<uint8_t>(crc >> shift));
  } else {
    uint16_t crc = crc16_of(covered);
    put_escaped(out, static_cast<uint8_t>(crc >> 8));
    put_escaped(out, static_cast<uint8_t>(crc));
  }
  return out;
}

// Binary header 'A' (CRC-16) or 'C' (CRC-32).
inline Bytes binary_header(uint8_t format, uint8_t type, const Bytes& four) {
  Bytes out = {0x2a, 0x18, format};
  Bytes covered = {type};
  covered.insert(covered.end(), four.begin(), four.end());
  for (uint8_t b : covered) put_escaped(out, b);
  if (format == 'C') {
    uint32_t crc = crc32_of(covered);
    for (int shift = 0; shift < 32; shift += 8) put_escaped(out, static_cast<uint8_t>(crc >> shift));
  } else {
    uint16_t crc = crc16_of(covered);
    put_escaped(out, static_cast<uint8_t>(crc >> 8));
    put_escaped(out, static_cast<uint8_t>(crc));
  }
  return out;
}

// What the far end sent and the code under test left unread: `expected`
// must come next, and nothing after it.
inline ::testing::AssertionResult left_on_line(const Bytes& expected) {
  Bytes got;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    int c = read_byte(3);
    if (c < 0) break;
    got.push_back(static_cast<uint8_t>(c));
  }
  for (int c = read_byte(0); c >= 0; c = read_byte(0)) got.push_back(static_cast<uint8_t>(c));
  return same_bytes(expected, got);
}
