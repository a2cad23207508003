// SPDX-License-Identifier: MIT
// The sender's side of a ZMODEM file transfer as bytes on the wire (built on
// tests/support/wire.h), and the receiver's answers as it must send them.
// Header-only, for the pseudo-terminal and the scripted-port suites.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wire.h"

namespace zwire {

using wire::Bytes;
using wire::operator+;

constexpr int kZrinit = 1, kZsinit = 2, kZack = 3, kZfile = 4, kZskip = 5, kZnak = 6, kZfin = 8, kZrpos = 9,
              kZdata = 10, kZeof = 11, kZcrc = 13, kZrqinit = 0;
constexpr uint8_t kEndE = 'h', kEndG = 'i', kEndQ = 'j', kEndW = 'k';
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kCaps = 0x23;  // CANFDX | CANOVIO | CANFC32

// `size` bytes of a fixed sequence that holds every byte value, the ones
// that travel escaped among them.
inline Bytes data_bytes(std::size_t size, uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
  return out;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One subpacket of a data frame: its data and end code; `damaged` spoils its
// CRC on the wire.
struct Sub {
  Bytes data;
  uint8_t end;
  bool damaged = false;
};

// A sender's frames, all binary headers in the CRC-16 (ZBIN) or the CRC-32
// (ZBIN32) form, each subpacket with the CRC of its header.
struct Sender {
  bool crc32 = false;
  bool escape_all = false;  // every control character escaped

  Bytes header(int type, uint32_t at) const {
    wire::Position p = wire::position(at);
    return header_bytes(type, p.b[0], p.b[1], p.b[2], p.b[3]);
  }
  // A header in the flag view: ZF0 is the last byte on the wire.
  Bytes flags(int type, uint8_t zf0, uint8_t zf1 = 0) const { return header_bytes(type, 0, 0, zf1, zf0); }
  Bytes sub(const Bytes& data, uint8_t end, bool damaged = false) const {
    return crc32 ? wire::subpacket32(data, end, damaged, escape_all) : wire::subpacket(data, end, damaged, escape_all);
  }
  Bytes header_bytes(int type, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) const {
    return crc32 ? wire::bin32_header(type, b0, b1, b2, b3, escape_all)
                 : wire::bin_header(type, b0, b1, b2, b3, escape_all);
  }
  // ZSINIT with an attention string (its terminating NUL is added); ZF0
  // TESCCTL (0x40) asks the receiver to escape every control character.
  Bytes attention(const std::string& text, uint8_t zf0 = 0) const {
    return flags(kZsinit, zf0) + sub(wire::text(text), kEndW);
  }
  // ZFILE: the name, a NUL, and unless `info` is empty the information
  // text and a NUL; ZF0 conversion, ZF1 management.
  Bytes offer(const std::string& name, const std::string& info, uint8_t conversion = 0, uint8_t management = 0) const {
    Bytes block = wire::text(name);
    if (!info.empty()) block = block + wire::text(info);
    return flags(kZfile, conversion, management) + sub(block, kEndW);
  }
  // ZDATA at `at` and its subpackets.
  Bytes data(uint32_t at, const std::vector<Sub>& subs) const {
    Bytes out = header(kZdata, at);
    for (const Sub& s : subs) out = out + sub(s.data, s.end, s.damaged);
    return out;
  }
  // A whole file from `at` in one frame: ZCRCG subpackets of `size` bytes,
  // the last one ZCRCE, then ZEOF.
  Bytes stream(uint32_t at, const Bytes& file, std::size_t size = 256) const {
    std::vector<Sub> subs;
    for (std::size_t i = at; i < file.size(); i += size) {
      std::size_t n = file.size() - i < size ? file.size() - i : size;
      subs.push_back({Bytes(file.begin() + static_cast<long>(i), file.begin() + static_cast<long>(i + n)),
                      i + n == file.size() ? kEndE : kEndG});
    }
    return (subs.empty() ? Bytes{} : data(at, subs)) + eof(static_cast<uint32_t>(file.size()));
  }
  Bytes eof(uint32_t at) const { return header(kZeof, at); }
  // The session's end: ZFIN, and "OO" after the receiver's ZFIN.
  static Bytes finish() { return wire::hex_header(kZfin, 0, 0, 0, 0) + Bytes{'O', 'O'}; }
};

// What the receiver sends: hex headers, each with its XON but ZACK's and
// ZFIN's.
inline Bytes zrinit() { return wire::hex_header(kZrinit, 0, 0, 0, kCaps); }
inline Bytes zskip() { return wire::hex_header(kZskip, 0, 0, 0, kCaps); }
inline Bytes zfin() { return wire::hex_header(kZfin, 0, 0, 0, 0); }
inline Bytes rpos(uint32_t at) { return wire::hex_header_at(kZrpos, at); }
inline Bytes ack(uint32_t at) { return wire::hex_header_at(kZack, at); }
// The answer to a ZCRCW subpacket: ZACK and an XON.
inline Bytes ack_w(uint32_t at) { return ack(at) + Bytes{kXon}; }

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

}  // namespace zwire
