// SPDX-License-Identifier: MIT
// What a ZMODEM receiver writes, read back: a run of hex headers of a
// receiver's kinds (each with the XON behind it but ZACK's and ZFIN's),
// XONs and cancel sequences, with at most an attention string between two
// of them.  Shared by the receiver's session targets; compiled without the
// fuzzer's coverage, so that only the product's paths guide it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace receiver_answers {

// One hex header the receiver wrote.
struct Answer {
  int type;
  uint32_t pos;
};

// Whether `out` (`size` bytes) is such a run; the headers into *answers.
bool well_formed(const uint8_t* out, std::size_t size, std::vector<Answer>* answers);

}  // namespace receiver_answers
