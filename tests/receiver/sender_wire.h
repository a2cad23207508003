// SPDX-License-Identifier: MIT
// What a ZMODEM sender puts on the wire, built independently of the product's
// frame code (own bitwise CRC-16 and CRC-32, own escaping), and a reader that
// splits the receiver's output into hex headers.  Header-only: the end-to-end tests use
// it without linking any product library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

inline uint16_t crc16(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte) << 8;
  for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  return crc;
}

// CRC-32, reflected polynomial 0xEDB88320: start at 0xFFFFFFFF, send the
// complement, least significant byte first.
inline uint32_t crc32(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

// The finished CRC-32 of `data`, as a ZCRC answer carries it.
inline uint32_t crc32_of(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) crc = crc32(crc, b);
  return ~crc;
}

inline void put_hex(Bytes& out, uint8_t value) {
  const char* digits = "0123456789abcdef";
  out.push_back(static_cast<uint8_t>(digits[value >> 4]));
  out.push_back(static_cast<uint8_t>(digits[value & 15]));
}

// "**" ZDLE 'B', type and the four bytes in hex, CRC-16 in hex, CR, LF|0x80,
// and an XON unless the type is ZFIN (8) or ZACK (3).
inline Bytes hex_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  Bytes out = {'*', '*', 0x18, 'B'};
  uint8_t bytes[5] = {static_cast<uint8_t>(type), b0, b1, b2, b3};
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    put_hex(out, b);
    crc = crc16(crc, b);
  }
  put_hex(out, static_cast<uint8_t>(crc >> 8));
  put_hex(out, static_cast<uint8_t>(crc));
  out.push_back(0x0d);
  out.push_back(0x8a);
  if (type != 8 && type != 3) out.push_back(0x11);
  return out;
}

// `all_controls`: every control character escaped, as a sender does once
// either side asked for it.
inline void put_escaped(Bytes& out, uint8_t b, bool all_controls = false) {
  if (all_controls && (b & 0x60) == 0) {
    out.push_back(0x18);
    out.push_back(static_cast<uint8_t>(b ^ 0x40));
    return;
  }
  switch (b) {
    case 0x10: case 0x11: case 0x13: case 0x18: case 0x90: case 0x91: case 0x93:
      out.push_back(0x18);
      out.push_back(static_cast<uint8_t>(b ^ 0x40));
      break;
    default:
      out.push_back(b);
  }
}

// A binary header with CRC-16: '*' ZDLE 'A', escaped type, bytes and CRC.
inline Bytes bin_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, bool all_controls = false) {
  Bytes out = {'*', 0x18, 'A'};
  uint8_t bytes[5] = {static_cast<uint8_t>(type), b0, b1, b2, b3};
  uint16_t crc = 0;
  for (uint8_t b : bytes) {
    put_escaped(out, b, all_controls);
    crc = crc16(crc, b);
  }
  put_escaped(out, static_cast<uint8_t>(crc >> 8), all_controls);
  put_escaped(out, static_cast<uint8_t>(crc), all_controls);
  return out;
}

// A binary header with CRC-32: '*' ZDLE 'C', escaped type, bytes and CRC.
inline Bytes bin32_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, bool all_controls = false) {
  Bytes out = {'*', 0x18, 'C'};
  uint8_t bytes[5] = {static_cast<uint8_t>(type), b0, b1, b2, b3};
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    put_escaped(out, b, all_controls);
    crc = crc32(crc, b);
  }
  crc = ~crc;
  for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<uint8_t>(crc >> (8 * i)), all_controls);
  return out;
}

// A data subpacket with CRC-16 ended by `end` ('h'..'k'); ZCRCW adds an XON.
inline Bytes subpacket(const Bytes& data, uint8_t end = 'k', bool damage_crc = false, bool all_controls = false) {
  Bytes out;
  uint16_t crc = 0;
  for (uint8_t b : data) {
    put_escaped(out, b, all_controls);
    crc = crc16(crc, b);
  }
  out.push_back(0x18);
  out.push_back(end);
  crc = crc16(crc, end);
  if (damage_crc) crc ^= 0x0101;
  put_escaped(out, static_cast<uint8_t>(crc >> 8), all_controls);
  put_escaped(out, static_cast<uint8_t>(crc), all_controls);
  if (end == 'k') out.push_back(0x11);
  return out;
}

// A data subpacket with CRC-32 (after a ZBIN32 header) ended by `end`; ZCRCW
// adds an XON.
inline Bytes subpacket32(const Bytes& data, uint8_t end = 'k', bool damage_crc = false, bool all_controls = false) {
  Bytes out;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    put_escaped(out, b, all_controls);
    crc = crc32(crc, b);
  }
  out.push_back(0x18);
  out.push_back(end);
  crc = ~crc32(crc, end);
  if (damage_crc) crc ^= 0x01010101u;
  for (int i = 0; i < 4; ++i) put_escaped(out, static_cast<uint8_t>(crc >> (8 * i)), all_controls);
  if (end == 'k') out.push_back(0x11);
  return out;
}

// The four header bytes of a position, least significant first.
struct Position {
  uint8_t b[4];
};
inline Position position(uint32_t value) {
  return {{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
           static_cast<uint8_t>(value >> 24)}};
}
inline Bytes hex_header_at(int type, uint32_t value) {
  Position p = position(value);
  return hex_header(type, p.b[0], p.b[1], p.b[2], p.b[3]);
}
inline Bytes bin_header_at(int type, uint32_t value) {
  Position p = position(value);
  return bin_header(type, p.b[0], p.b[1], p.b[2], p.b[3]);
}
inline Bytes bin32_header_at(int type, uint32_t value) {
  Position p = position(value);
  return bin32_header(type, p.b[0], p.b[1], p.b[2], p.b[3]);
}

inline Bytes text(const std::string& s, bool with_nul = true) {
  Bytes out(s.begin(), s.end());
  if (with_nul) out.push_back(0);
  return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Header {
  int type;
  uint8_t b[4];
  bool crc_ok;
};

inline int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Every hex header found in `bytes`, in order (other bytes are skipped).
inline std::vector<Header> hex_headers(const Bytes& bytes) {
  std::vector<Header> found;
  for (std::size_t i = 0; i + 18 <= bytes.size(); ++i) {
    if (bytes[i] != '*' || bytes[i + 1] != '*' || bytes[i + 2] != 0x18 || bytes[i + 3] != 'B') continue;
    uint8_t v[7];
    bool ok = true;
    for (int k = 0; k < 7; ++k) {
      int hi = hex_value(bytes[i + 4 + 2 * k]), lo = hex_value(bytes[i + 5 + 2 * k]);
      if (hi < 0 || lo < 0) ok = false;
      v[k] = static_cast<uint8_t>((hi << 4) | (lo & 15));
    }
    if (!ok) continue;
    uint16_t crc = 0;
    for (int k = 0; k < 5; ++k) crc = crc16(crc, v[k]);
    Header h{v[0], {v[1], v[2], v[3], v[4]}, crc == ((v[5] << 8) | v[6])};
    found.push_back(h);
    i += 17;
  }
  return found;
}

}  // namespace wire
