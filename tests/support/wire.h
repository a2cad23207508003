// SPDX-License-Identifier: MIT
// The far end's bytes on the wire, for every test and fuzz seed that builds
// them: ZMODEM hex and binary headers, data subpackets with the escaping
// rules, XMODEM/YMODEM blocks and the file information block, and a reader
// of hex headers.
//
// Written independently of the product: its own bitwise CRC-16/XMODEM
// (polynomial 0x1021) and CRC-32 (reflected polynomial 0xEDB88320), never
// the product's tables, so that a fault in those cannot cancel itself out in
// a test; tests/frame/crc_test.cpp checks the product's tables against the
// same polynomials.  Header-only and free of product headers: the
// end-to-end tests and the seed writer use it without linking any product
// library.
//
// Escaping, as a sender does it: ZDLE, DLE, XON and XOFF with or without the
// high bit (0x18, 0x10, 0x11, 0x13, 0x90, 0x91, 0x93) always travel as ZDLE
// and the byte XOR 0x40; CR (0x0d, 0x8d) after an at sign (0x40, 0xc0) does
// too; with `all_controls` every byte 0x00..0x1f and 0x80..0x9f does.  The
// memory of the last byte runs within one header or subpacket.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kZdle = 0x18, kXon = 0x11;
// The block protocols' characters.
constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kCrcRequest = 'C';

// CRC-16/XMODEM step: start at 0, no final complement, high byte first on
// the wire.
inline uint16_t crc16(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte) << 8;
  for (int i = 0; i < 8; ++i)
    crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
  return crc;
}
inline uint16_t crc16_of(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = crc16(crc, b);
  return crc;
}

// CRC-32 step: start at 0xFFFFFFFF, send the complement, least significant
// byte first.
inline uint32_t crc32(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}
// The finished CRC-32 of `data`, as a subpacket or a ZCRC answer carries it.
inline uint32_t crc32_of(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) crc = crc32(crc, b);
  return ~crc;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The text's bytes, with its terminating NUL unless `with_nul` is false.
inline Bytes text(const std::string& s, bool with_nul = true) {
  Bytes out(s.begin(), s.end());
  if (with_nul) out.push_back(0);
  return out;
}

inline void put_hex(Bytes& out, uint8_t value) {
  const char* digits = "0123456789abcdef";
  out.push_back(static_cast<uint8_t>(digits[value >> 4]));
  out.push_back(static_cast<uint8_t>(digits[value & 15]));
}

// "**" ZDLE 'B', type and the four bytes in lower-case hex, CRC-16 in hex,
// CR, LF|0x80, and an XON when `xon`.
inline Bytes hex_header_with(int type, const uint8_t (&four)[4], bool xon) {
  Bytes out = {'*', '*', kZdle, 'B'};
  const uint8_t covered[5] = {static_cast<uint8_t>(type), four[0], four[1], four[2], four[3]};
  uint16_t crc = 0;
  for (uint8_t b : covered) {
    put_hex(out, b);
    crc = crc16(crc, b);
  }
  put_hex(out, static_cast<uint8_t>(crc >> 8));
  put_hex(out, static_cast<uint8_t>(crc));
  out.push_back(0x0d);
  out.push_back(0x8a);
  if (xon) out.push_back(kXon);
  return out;
}
// A hex header as a program sends it: with its XON unless the type is ZFIN
// (8) or ZACK (3).
inline Bytes hex_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return hex_header_with(type, {b0, b1, b2, b3}, type != 8 && type != 3);
}

// One header's or subpacket's escaped bytes.
struct Escaper {
  bool all_controls = false;
  uint8_t last = 0;  // the last byte put on the line, as it went

  void put(Bytes& out, uint8_t b) {
    bool escape = false;
    if ((b & 0x60) == 0) {
      switch (b & 0x7f) {
        case 0x10:
        case 0x11:
        case 0x13: escape = true; break;
        case 0x18: escape = b == 0x18 || all_controls; break;
        case 0x0d: escape = all_controls || (last & 0x7f) == 0x40; break;
        default: escape = all_controls;
      }
    }
    if (escape) {
      out.push_back(kZdle);
      b ^= 0x40;
    }
    out.push_back(b);
    last = b;
  }
};

// The escaped bytes of one header or subpacket and the CRCs over them.
struct Checked {
  Escaper escaper;
  uint16_t c16 = 0;
  uint32_t c32 = 0xFFFFFFFFu;

  void covered(uint8_t b) {
    c16 = crc16(c16, b);
    c32 = crc32(c32, b);
  }
  void escaped(Bytes& out, uint8_t b) {
    escaper.put(out, b);
    covered(b);
  }
  // The CRC, escaped: CRC-16 high byte first, CRC-32 complemented, low byte
  // first; `damage` spoils it.
  void put_crc(Bytes& out, bool crc32_check, bool damage) {
    if (crc32_check) {
      uint32_t crc = ~c32 ^ (damage ? 0x01010101u : 0);
      for (int i = 0; i < 4; ++i) escaper.put(out, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
      uint16_t crc = static_cast<uint16_t>(c16 ^ (damage ? 0x0101 : 0));
      escaper.put(out, static_cast<uint8_t>(crc >> 8));
      escaper.put(out, static_cast<uint8_t>(crc));
    }
  }
};

// Data escaped, ZDLE and the end code ('h'..'k'), then the CRC of data and
// end; nothing after it.  `damage_crc` spoils the CRC.
inline Bytes escaped_subpacket(const Bytes& data, uint8_t end, bool crc32_check, bool damage_crc = false,
                               bool all_controls = false) {
  Bytes out;
  Checked k{Escaper{all_controls}};
  for (uint8_t b : data) k.escaped(out, b);
  out.push_back(kZdle);
  out.push_back(end);
  k.covered(end);
  k.put_crc(out, crc32_check, damage_crc);
  return out;
}

// A data subpacket with CRC-16 as a sender sends it: ZCRCW ('k') adds an XON.
inline Bytes subpacket(const Bytes& data, uint8_t end = 'k', bool damage_crc = false, bool all_controls = false) {
  Bytes out = escaped_subpacket(data, end, false, damage_crc, all_controls);
  if (end == 'k') out.push_back(kXon);
  return out;
}
// The same with CRC-32 (after a ZBIN32 header).
inline Bytes subpacket32(const Bytes& data, uint8_t end = 'k', bool damage_crc = false, bool all_controls = false) {
  Bytes out = escaped_subpacket(data, end, true, damage_crc, all_controls);
  if (end == 'k') out.push_back(kXon);
  return out;
}

// A binary header: '*' ZDLE 'A' (CRC-16) or 'C' (CRC-32), then type, the
// four bytes and the CRC, escaped.
inline Bytes binary_header(uint8_t format, int type, const uint8_t (&four)[4], bool all_controls = false) {
  Bytes out = {'*', kZdle, format};
  Checked k{Escaper{all_controls}};
  for (uint8_t b : {static_cast<uint8_t>(type), four[0], four[1], four[2], four[3]}) k.escaped(out, b);
  k.put_crc(out, format == 'C', false);
  return out;
}
inline Bytes bin_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, bool all_controls = false) {
  return binary_header('A', type, {b0, b1, b2, b3}, all_controls);
}
inline Bytes bin32_header(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, bool all_controls = false) {
  return binary_header('C', type, {b0, b1, b2, b3}, all_controls);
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

// One XMODEM/YMODEM block: STX for 1024 data bytes, SOH otherwise; the
// number and its complement; the data; CRC-16 high byte first (`crc`) or
// the 8-bit sum.
inline Bytes block(int number, const Bytes& data, bool crc) {
  // Sized once and copied into: GCC 12 at -O3 warns wrongly about the
  // insert of a range into a short vector.
  Bytes out(3 + data.size());
  out[0] = data.size() == 1024 ? kStx : kSoh;
  out[1] = static_cast<uint8_t>(number);
  out[2] = static_cast<uint8_t>(255 - (number & 0xff));
  for (std::size_t i = 0; i < data.size(); ++i) out[3 + i] = data[i];
  if (crc) {
    uint16_t c = crc16_of(data);
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  } else {
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    out.push_back(static_cast<uint8_t>(sum));
  }
  return out;
}

// The 128 data bytes of a YMODEM block 0: `name`, a NUL, `info`, NULs.
inline Bytes info_data(const std::string& name, const std::string& info) {
  Bytes out(128, 0);
  for (std::size_t i = 0; i < name.size() && i < out.size(); ++i) out[i] = static_cast<uint8_t>(name[i]);
  for (std::size_t i = 0; i < info.size() && name.size() + 1 + i < out.size(); ++i) {
    out[name.size() + 1 + i] = static_cast<uint8_t>(info[i]);
  }
  return out;
}

// A hex header found among other bytes.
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
    if (bytes[i] != '*' || bytes[i + 1] != '*' || bytes[i + 2] != kZdle || bytes[i + 3] != 'B') continue;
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
