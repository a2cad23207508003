// SPDX-License-Identifier: MIT
#include "line/text.h"

#include <climits>
#include <cstring>

// Reads numbers and screens shell and file names with byte comparisons alone. The two name checks
// share one substring search, whose nullptr means no match. No state is kept between calls, so
// they may come in any order.
int parse_decimal(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Stopping at INT_MAX + 1 keeps the product small for any digit count, yet lets -2147483648
    // through exactly; the positive case is cut to 2147483647 below.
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

bool is_restricted_shell(const char* shell) {
  if (shell == nullptr) return false;
  // "rksh" does not contain "rsh", so both are searched for.
  if (find_substring(shell, "rsh") != nullptr || find_substring(shell, "rksh") != nullptr) return true;
  // The restricted shells in use today do not contain either: bash and zsh
  // started under these names.
  const char* slash = std::strrchr(shell, '/');
  const char* base = slash != nullptr ? slash + 1 : shell;
  return std::strcmp(base, "rbash") == 0 || std::strcmp(base, "rzsh") == 0;
}

bool restricted_name_violation(const char* name) {
  constexpr const char* kSpool = "/usr/spool/uucppublic";
  if (find_substring(name, "../") != nullptr) return true;
  // A relative name passes once the climb test is behind it.
  return name[0] == '/' && std::strncmp(name, kSpool, std::strlen(kSpool)) != 0;
}
