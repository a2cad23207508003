// SPDX-License-Identifier: MIT
#include "common/text.h"

#include <climits>
#include <cstring>

// Reads numbers and finds substrings by scanning zero-terminated text in place.
int parse_decimal(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit keeps the next value * 10 within long long however long the number
    // is; the extra 1 lets "-2147483648" come out exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

const char* find_substring(const char* text, const char* pattern) {
  if (*text == 0) return nullptr;
  return std::strstr(text, pattern);
}
