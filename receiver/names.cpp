// SPDX-License-Identifier: MIT
#include "receiver/names.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace receiver {
namespace {

// The length of the valid UTF-8 sequence of two to four bytes at `p` (no
// overlong form, no surrogate, nothing beyond U+10FFFF), with its code point
// in *code; 0 when `p` starts none.
std::size_t utf8_sequence(const unsigned char* p, uint32_t* code) {
  // Lead bytes: the sequence's length, the bits the lead carries, and the
  // least code point that needs that length.
  struct Lead {
    unsigned char first, last;
    std::size_t length;
    unsigned char bits;
    uint32_t least;
  };
  static constexpr Lead kLeads[] = {{0xc2, 0xdf, 2, 0x1f, 0x80},
                                    {0xe0, 0xef, 3, 0x0f, 0x800},
                                    {0xf0, 0xf4, 4, 0x07, 0x10000}};
  const Lead* lead = nullptr;
  for (const Lead& l : kLeads) {
    if (p[0] >= l.first && p[0] <= l.last) lead = &l;
  }
  if (lead == nullptr) return 0;
  std::size_t length = lead->length;
  uint32_t value = p[0] & lead->bits;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xc0) != 0x80) return 0;  // the name's NUL ends it too
    value = value << 6 | (p[i] & 0x3fu);
  }
  if (value < lead->least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return 0;
  *code = value;
  return length;
}

// The characters a file name may not hold: C0 controls and DEL, and the C1
// controls U+0080..U+009F, for a terminal takes either as a control (0x9b
// starts an escape sequence); and the bidirectional controls (the marks
// U+061C, U+200E and U+200F, the embeddings, overrides and isolates
// U+202A..U+202E and U+2066..U+2069), with which a listing shows the name
// in another order than its characters have, as another name.
bool is_bidi_control(uint32_t code) {
  return code == 0x61c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}
bool is_control(uint32_t code) { return code < 0x20 || (code >= 0x7f && code <= 0x9f) || is_bidi_control(code); }

// Each character of the name, as UTF-8 where a valid sequence stands and as
// a single byte elsewhere (Latin-1 and the like: 0x80..0x9f are C1 controls
// there too).  Other bytes above 0x7f, valid UTF-8 or not, are text.
bool has_control_character(const char* name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0;) {
    uint32_t code = *p;
    std::size_t length = code < 0x80 ? 1 : utf8_sequence(p, &code);
    if (length == 0) length = 1;  // a byte of its own: code is that byte
    if (is_control(code)) return true;
    p += length;
  }
  return false;
}

bool climbs(const char* name) {
  for (const char* part = name; *part != 0;) {
    const char* end = std::strchr(part, '/');
    std::size_t len = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
    if (len == 2 && part[0] == '.' && part[1] == '.') return true;
    if (end == nullptr) break;
    part = end + 1;
  }
  return false;
}

}  // namespace

const char* unsafe_name_reason(const char* name) {
  if (name[0] == 0) return "empty file name";
  if (name[0] == '/') return "absolute file name";
  if (has_control_character(name)) return "file name with a control character";
  if (climbs(name)) return "file name climbs with \"..\"";
  return nullptr;
}

void flatten_name(char* name) {
  for (char* p = name; *p != 0; ++p) {
    if (*p == '/') *p = '_';
  }
  std::size_t len = std::strlen(name);
  if (len > 0 && name[len - 1] == '.') name[len - 1] = 0;
}

void fold_case(char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (*p >= 'a' && *p <= 'z') return;
  }
  for (char* p = name; *p != 0; ++p) {
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  }
}

}  // namespace receiver
