// SPDX-License-Identifier: MIT
#include "tests/support/hexdump.h"

#include <cstdio>

namespace {

// Compares two byte sequences and, when they differ, prints both as hex rows with a caret below
// the first difference.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char cell[4];
  for (uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02x ", b);
    out += cell;
  }
  return out;
}

}  // namespace

::testing::AssertionResult same_bytes(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // When one sequence is a prefix of the other, this ends at the shorter length.
  std::size_t first = 0;
  while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
  // Both labels are ten characters and each byte takes three, so offset 2 puts the caret after 16
  // spaces.
  return ::testing::AssertionFailure() << "bytes differ at offset " << first << "\nexpected: " << hex(expected)
                                       << "\nactual:   " << hex(actual) << "\n          " << std::string(first * 3, ' ')
                                       << "^";
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
