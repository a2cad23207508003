// SPDX-License-Identifier: MIT
// The information text of a file information block, after the name's NUL:
// "length mtime mode" in decimal, octal and octal, separated by white space;
// further fields a sender adds are not looked at.
#pragma once

#include <cstddef>
#include <cstdint>

namespace receiver {

struct FileInfoText {
  bool has_length;
  int64_t length;  // bytes; may be negative (a sender's nonsense, which announces nothing)
  bool has_mtime;
  int64_t mtime;  // seconds since 1970-01-01 UTC, 1 or more
  bool has_mode;
  uint32_t mode;  // type and permission bits
};

// Reads the fields of the `size` bytes at `text` (up to a NUL).  Each field
// is a word of digits of its base, the length and the time with an optional
// sign.  A word with any other character, or too large for its field
// (beyond INT64_MAX; the mode beyond 32 bits), does not parse, and no later
// field is read; a negative or zero time counts as no time given, and the
// mode after it is still read.  Nothing read leaves every has_ flag false.
FileInfoText parse_file_info_text(const char* text, std::size_t size);

}  // namespace receiver
