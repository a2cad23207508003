// SPDX-License-Identifier: MIT
// The sender's side of the block protocols as bytes on the wire: the
// blocks come from the one far-end encoder (tests/support/wire.h); here are
// the names the block suites use for them and their test data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/wire.h"

namespace blocks_player {

using wire::block;
using wire::Bytes;
using wire::info_data;
using wire::kAck;
using wire::kCan;
using wire::kCrcRequest;
using wire::kEot;
using wire::kNak;
using wire::kSoh;
using wire::kStx;
using wire::operator+;

// `size` bytes of a fixed pseudo-random sequence.
inline Bytes pattern(std::size_t size, uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

}  // namespace blocks_player
