// SPDX-License-Identifier: MIT
// The sender's side of the block protocols as bytes on the wire: blocks
// built with a bitwise CRC-16, independent of the product's table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace blocks_player {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18, kCrcRequest = 'C';

inline uint16_t crc16(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= static_cast<uint16_t>(b << 8);
    for (int i = 0; i < 8; ++i) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

// `size` bytes of a fixed pseudo-random sequence.
inline Bytes pattern(std::size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// One block as a sender puts it on the wire: STX for 1024 data bytes, SOH
// otherwise; CRC-16 high byte first or the 8-bit sum.
inline Bytes block(int number, const Bytes& data, bool crc) {
  // Sized once and copied into: GCC 12 at -O3 warns wrongly about the
  // insert of a range into a short vector.
  Bytes out(3 + data.size());
  out[0] = data.size() == 1024 ? kStx : kSoh;
  out[1] = static_cast<uint8_t>(number);
  out[2] = static_cast<uint8_t>(255 - number);
  std::copy(data.begin(), data.end(), out.begin() + 3);
  if (crc) {
    uint16_t c = crc16(data);
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c));
  } else {
    unsigned sum = 0;
    for (uint8_t b : data) sum += b;
    out.push_back(static_cast<uint8_t>(sum));
  }
  return out;
}

// A 128-byte block 0 carrying `name`, a NUL and `info`.
inline Bytes info_data(const std::string& name, const std::string& info) {
  Bytes out(128, 0);
  std::copy(name.begin(), name.end(), out.begin());
  std::copy(info.begin(), info.end(), out.begin() + static_cast<long>(name.size()) + 1);
  return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace blocks_player
