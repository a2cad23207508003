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
#include "tests/support/wire.h"

using wire::Bytes;

// Concatenates byte runs and ASCII text: joined({0x2a, 0x2a}, "0100", {0x0d}).
struct Run {
  Bytes bytes;
  Run(std::initializer_list<uint8_t> list) : bytes(list) {}
  Run(const char* text) : bytes(bytes_of(text)) {}
  Run(const Bytes& b) : bytes(b) {}
};
inline Bytes joined(std::initializer_list<Run> runs) {
  Bytes out;
  for (const Run& r : runs) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

// The far end's subpackets and binary headers come from the one far-end
// encoder (tests/support/wire.h), with its own CRCs: never the product's,
// which are the code under test.
using wire::crc16_of;
using wire::crc32_of;

// Subpacket as a sender puts it on the line: escaped data, ZDLE end, CRC;
// nothing after it (no XON).
inline Bytes subpacket(const Bytes& data, uint8_t end, bool crc32) { return wire::escaped_subpacket(data, end, crc32); }

// Binary header 'A' (CRC-16) or 'C' (CRC-32).
inline Bytes binary_header(uint8_t format, uint8_t type, const Bytes& four) {
  return wire::binary_header(format, type, {four.at(0), four.at(1), four.at(2), four.at(3)});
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
