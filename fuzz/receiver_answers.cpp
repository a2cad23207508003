// SPDX-License-Identifier: MIT
#include "fuzz/receiver_answers.h"

#include <cstring>

#include "frame/vocabulary.h"
#include "receiver/limits.h"
#include "tests/support/wire.h"

namespace receiver_answers {
namespace {

bool receiver_sends(int type) {
  switch (type) {
    case ZRINIT:
    case ZSKIP:
    case ZNAK:
    case ZACK:
    case ZRPOS:
    case ZFIN:
    case ZCOMPL:
    case ZCRC: return true;
    default: return false;
  }
}

// The length of a whole hex header of a receiver's kind at `p`, its XON
// included, with the header in *answer; 0 when there is none.
std::size_t hex_header_at(const uint8_t* p, std::size_t left, Answer* answer) {
  if (left < 20 || p[0] != ZPAD || p[1] != ZPAD || p[2] != ZDLE || p[3] != ZHEX) return 0;
  uint8_t v[7];
  for (int k = 0; k < 7; ++k) {
    int hi = wire::hex_value(p[4 + 2 * k]), lo = wire::hex_value(p[5 + 2 * k]);
    if (hi < 0 || lo < 0) return 0;
    v[k] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // The far end's CRC, not the product's: a fault there cannot hide.
  uint16_t crc = wire::crc16_of({v[0], v[1], v[2], v[3], v[4]});
  if (crc != (v[5] << 8 | v[6]) || p[18] != 0x0d || p[19] != 0x8a || !receiver_sends(v[0])) return 0;
  answer->type = v[0];
  answer->pos = static_cast<uint32_t>(v[1]) | static_cast<uint32_t>(v[2]) << 8 | static_cast<uint32_t>(v[3]) << 16 |
                static_cast<uint32_t>(v[4]) << 24;
  if (v[0] == ZFIN || v[0] == ZACK) return 20;
  return left > 20 && p[20] == XON ? 21 : 0;
}

}  // namespace

bool well_formed(const uint8_t* out, std::size_t size, std::vector<Answer>* answers) {
  static const uint8_t kCancel[20] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                      BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS};
  std::size_t other = 0;
  for (std::size_t i = 0; i < size;) {
    Answer a{};
    std::size_t n = hex_header_at(out + i, size - i, &a);
    if (n != 0) answers->push_back(a);
    if (n == 0 && out[i] == XON) n = 1;
    if (n == 0 && size - i >= sizeof kCancel && std::memcmp(out + i, kCancel, sizeof kCancel) == 0) n = sizeof kCancel;
    if (n == 0) {
      if (++other > receiver_limits::kAttention) return false;
      ++i;
      continue;
    }
    other = 0;
    i += n;
  }
  return true;
}

}  // namespace receiver_answers
