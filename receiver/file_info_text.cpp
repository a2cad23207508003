// SPDX-License-Identifier: MIT
#include "receiver/file_info_text.h"

namespace receiver {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One word of the text, [start, end).
struct Word {
  const char* start;
  const char* end;
};

// The next word at or after *at, before `end` (the text stops at a NUL).
bool next_word(const char** at, const char* end, Word* word) {
  const char* p = *at;
  while (p < end && *p != 0 && is_space(*p)) ++p;
  if (p == end || *p == 0) return false;
  word->start = p;
  while (p < end && *p != 0 && !is_space(*p)) ++p;
  word->end = p;
  *at = p;
  return true;
}

// The word as a number of `base` (8 or 10), a leading '-' only when
// `allow_sign`; false when a character is no digit of the base or the value
// exceeds INT64_MAX.
bool parse_number(const Word& word, int base, bool allow_sign, int64_t* value) {
  const char* p = word.start;
  bool negative = false;
  if (allow_sign && (*p == '-' || *p == '+')) negative = *p++ == '-';
  if (p == word.end) return false;
  uint64_t n = 0;
  constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
  for (; p < word.end; ++p) {
    int digit = *p - '0';
    if (digit < 0 || digit >= base) return false;
    if (n > (kLargest - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return false;
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  *value = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
  return true;
}

}  // namespace

FileInfoText parse_file_info_text(const char* text, std::size_t size) {
  FileInfoText info{};
  const char* at = text;
  const char* end = text + size;
  Word word;
  int64_t value = 0;
  if (!next_word(&at, end, &word) || !parse_number(word, 10, true, &value)) return info;
  info.has_length = true;
  info.length = value;
  if (!next_word(&at, end, &word) || !parse_number(word, 8, true, &value)) return info;
  if (value > 0) {
    info.has_mtime = true;
    info.mtime = value;
  }
  if (!next_word(&at, end, &word) || !parse_number(word, 8, false, &value) || value > UINT32_MAX) return info;
  info.has_mode = true;
  info.mode = static_cast<uint32_t>(value);
  return info;
}

}  // namespace receiver
