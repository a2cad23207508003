// SPDX-License-Identifier: MIT
// The receiving end's view of what a ZMODEM sender writes: a reader that
// splits the byte stream into hex and binary headers and data subpackets and
// checks every CRC, written independently of the product's frame code (the
// CRCs of tests/support/wire.h, its own unescaping).  The bytes come from a
// pseudo-terminal master (waiting for them) or from a buffer collected
// beforehand.  The encoders of the receiver's answers are in
// tests/support/wire.h.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/wire.h"

namespace zwire {

using Bytes = std::vector<uint8_t>;

constexpr int kNothing = -1;  // no byte within the wait

using wire::crc32;
using wire::crc32_of;

struct Header {
  int format = 0;  // 'A', 'B' or 'C'; 0 when no header came
  int type = -1;
  uint8_t b[4] = {0, 0, 0, 0};  // in wire order: ZP0..ZP3, that is ZF3, ZF2, ZF1, ZF0
  bool crc_ok = false;
  bool well_formed = false;  // escapes, hex digits and line end as they must be
  Bytes before;              // bytes that came ahead of the header start
  uint32_t pos() const {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
  }
  bool good() const { return format != 0 && crc_ok && well_formed; }
};

struct Subpacket {
  int end = -1;  // 'h', 'i', 'j' or 'k'; -1 when it did not end
  Bytes data;
  bool crc_ok = false;
  bool well_formed = false;  // escapes as they must be; the XON after ZCRCW
  int plain_controls = 0;    // bytes 0x00..0x1f, 0x80..0x9f on the line unescaped
  bool good() const { return end >= 0 && crc_ok && well_formed; }
};

inline const char* end_name(int end) {
  switch (end) {
    case 'h': return "ZCRCE";
    case 'i': return "ZCRCG";
    case 'j': return "ZCRCQ";
    case 'k': return "ZCRCW";
    default: return "none";
  }
}

class Reader {
 public:
  // `next(wait_ms)` hands out the next byte, or kNothing after the wait.
  explicit Reader(std::function<int(int)> next) : next_(std::move(next)) {}

  // The master side of a pseudo-terminal.
  static Reader from_fd(int fd) {
    auto buffer = std::make_shared<std::pair<Bytes, std::size_t>>();
    return Reader([fd, buffer](int wait) -> int {
      Bytes& bytes = buffer->first;
      std::size_t& next = buffer->second;
      if (next == bytes.size()) {
        bytes.clear();
        next = 0;
        for (;;) {
          struct pollfd pf = {fd, POLLIN, 0};
          int r = poll(&pf, 1, wait);
          if (r < 0 && errno == EINTR) continue;
          if (r <= 0 || !(pf.revents & POLLIN)) return kNothing;
          uint8_t chunk[4096];
          ssize_t n = read(fd, chunk, sizeof chunk);
          if (n <= 0) return kNothing;
          bytes.assign(chunk, chunk + n);
          break;
        }
      }
      return bytes[next++];
    });
  }
  // Bytes collected beforehand; the wait is ignored.
  static Reader from_bytes(Bytes bytes) {
    auto held = std::make_shared<std::pair<Bytes, std::size_t>>(std::move(bytes), 0);
    return Reader([held](int) -> int {
      if (held->second == held->first.size()) return kNothing;
      return held->first[held->second++];
    });
  }

  int wait_ms = 3000;  // for each byte

  // The next header; the bytes before its start are kept in `before`.
  Header header() {
    Header h;
    int pads = 0;
    for (;;) {
      int c = byte();
      if (c == kNothing) return h;
      if (c == '*') {
        ++pads;
        continue;
      }
      if (c == 0x18 && pads > 0) {
        int f = byte();
        if (f == 'A' || f == 'C') {
          read_binary(h, f, pads == 1);
          return h;
        }
        if (f == 'B') {
          read_hex(h, pads == 2);
          return h;
        }
        h.before.insert(h.before.end(), static_cast<std::size_t>(pads), '*');
        h.before.push_back(0x18);
        if (f == kNothing) return h;
        h.before.push_back(static_cast<uint8_t>(f));
        pads = 0;
        continue;
      }
      h.before.insert(h.before.end(), static_cast<std::size_t>(pads), '*');
      pads = 0;
      h.before.push_back(static_cast<uint8_t>(c));
    }
  }

  // The next data subpacket, with CRC-32 when `crc32`.
  Subpacket subpacket(bool crc32) {
    Subpacket s;
    s.well_formed = true;
    uint16_t c16 = 0;
    uint32_t c32 = 0xFFFFFFFFu;
    for (;;) {
      int c = unescaped(&s.well_formed, &s.plain_controls);
      if (c == kNothing) return s;
      if (c >= 0x100) {
        s.end = c & 0xff;
        break;
      }
      s.data.push_back(static_cast<uint8_t>(c));
      c16 = wire::crc16(c16, static_cast<uint8_t>(c));
      c32 = wire::crc32(c32, static_cast<uint8_t>(c));
    }
    c16 = wire::crc16(c16, static_cast<uint8_t>(s.end));
    c32 = ~wire::crc32(c32, static_cast<uint8_t>(s.end));
    int crc_bytes[4];
    for (int i = 0; i < (crc32 ? 4 : 2); ++i) {
      crc_bytes[i] = unescaped(&s.well_formed, &s.plain_controls);
      if (crc_bytes[i] < 0 || crc_bytes[i] > 0xff) {
        s.end = -1;
        return s;
      }
    }
    if (crc32) {
      uint32_t got = static_cast<uint32_t>(crc_bytes[0]) | static_cast<uint32_t>(crc_bytes[1]) << 8 |
                     static_cast<uint32_t>(crc_bytes[2]) << 16 | static_cast<uint32_t>(crc_bytes[3]) << 24;
      s.crc_ok = got == c32;
    } else {
      s.crc_ok = crc_bytes[0] == (c16 >> 8) && crc_bytes[1] == (c16 & 0xff);
    }
    if (s.end == 'k' && byte() != 0x11) s.well_formed = false;
    return s;
  }

  // Up to `count` bytes as they are.
  Bytes raw(std::size_t count) {
    Bytes out;
    while (out.size() < count) {
      int c = byte();
      if (c == kNothing) break;
      out.push_back(static_cast<uint8_t>(c));
    }
    return out;
  }
  // Everything that comes until the line has been quiet for `quiet_ms`.
  Bytes rest(int quiet_ms) {
    Bytes out;
    for (int c; (c = next_(quiet_ms)) != kNothing;) out.push_back(static_cast<uint8_t>(c));
    return out;
  }

 private:
  int byte() { return next_(wait_ms); }

  // One byte of a binary header or subpacket: a data byte, 0x100 | end code,
  // or kNothing.  A control byte on the line unescaped is counted in `plain`;
  // one that must never go so (ZDLE, DLE, XON, XOFF, and CR after '@', with
  // or without the high bits) makes the frame not well formed.
  int unescaped(bool* well_formed, int* plain) {
    int c = byte();
    if (c == kNothing) return c;
    if (c != 0x18) {
      if (c == 0x10 || c == 0x11 || c == 0x13 || c == 0x90 || c == 0x91 || c == 0x93) *well_formed = false;
      if ((c == 0x0d || c == 0x8d) && (last_escapable_ & 0x7f) == 0x40) *well_formed = false;
      if ((c & 0x60) == 0) ++*plain;
      last_escapable_ = c;
      return c;
    }
    int d = byte();
    if (d == kNothing) return d;
    // The end codes are frame punctuation: the CR rule looks past them.
    if (d >= 'h' && d <= 'k') return 0x100 | d;
    last_escapable_ = d;
    if (d == 'l') return 0x7f;
    if (d == 'm') return 0xff;
    if ((d & 0x60) != 0x40) *well_formed = false;
    return d ^ 0x40;
  }

  int last_escapable_ = 0;  // the last byte an escaped field put on the line

  void read_binary(Header& h, int format, bool one_pad) {
    h.format = format;
    h.well_formed = one_pad;
    int plain = 0;
    uint8_t v[9];
    int n = format == 'C' ? 9 : 7;
    for (int i = 0; i < n; ++i) {
      int c = unescaped(&h.well_formed, &plain);
      if (c < 0 || c > 0xff) {
        h.well_formed = false;
        return;
      }
      v[i] = static_cast<uint8_t>(c);
    }
    h.type = v[0];
    for (int i = 0; i < 4; ++i) h.b[i] = v[1 + i];
    if (format == 'C') {
      uint32_t crc = 0xFFFFFFFFu;
      for (int i = 0; i < 5; ++i) crc = wire::crc32(crc, v[i]);
      crc = ~crc;
      h.crc_ok = v[5] == (crc & 0xff) && v[6] == ((crc >> 8) & 0xff) && v[7] == ((crc >> 16) & 0xff) &&
                 v[8] == (crc >> 24);
    } else {
      uint16_t crc = 0;
      for (int i = 0; i < 5; ++i) crc = wire::crc16(crc, v[i]);
      h.crc_ok = v[5] == (crc >> 8) && v[6] == (crc & 0xff);
    }
  }

  void read_hex(Header& h, bool two_pads) {
    h.format = 'B';
    h.well_formed = two_pads;
    uint8_t v[7];
    for (int i = 0; i < 7; ++i) {
      int hi = wire::hex_value(static_cast<uint8_t>(byte()));
      int lo = wire::hex_value(static_cast<uint8_t>(byte()));
      if (hi < 0 || lo < 0) {
        h.well_formed = false;
        return;
      }
      v[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    h.type = v[0];
    for (int i = 0; i < 4; ++i) h.b[i] = v[1 + i];
    uint16_t crc = 0;
    for (int i = 0; i < 5; ++i) crc = wire::crc16(crc, v[i]);
    h.crc_ok = v[5] == (crc >> 8) && v[6] == (crc & 0xff);
    if (byte() != 0x0d || byte() != 0x8a) h.well_formed = false;
    // The XON that follows most hex headers is left for the next read: it
    // shows up in the next header's `before`.
  }

  std::function<int(int)> next_;
};

}  // namespace zwire
