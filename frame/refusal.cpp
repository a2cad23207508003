// SPDX-License-Identifier: MIT
#include "frame/refusal.h"

#include "frame/vocabulary.h"

// A refusal reason travels in a ZSKIP header as one code byte between two fixed marks, written on
// the receiving side, then decoded and put into words by the sender. ZF1 is the same byte as ZP2,
// so three of the four bytes are overwritten and ZF0 is left alone.
void store_refusal(uint8_t header[4], Refusal why) {
  header[ZP0] = static_cast<uint8_t>(why);
  header[ZP1] = kRefusalMarkP1;
  header[ZF1] = kRefusalMarkF1;
}

Refusal refusal_in(const uint8_t header[4]) {
  // Both marks must match; one alone still counts as a plain skip.
  if (header[ZP1] != kRefusalMarkP1 || header[ZF1] != kRefusalMarkF1) return Refusal::None;
  uint8_t code = header[ZP0];
  // A marked header with code 0 gives Other, not None, so it isn't taken for a plain skip. Code 10
  // gives NoSpace; 15 and up give Other.
  if (code == 0 || code >= static_cast<uint8_t>(Refusal::Other)) return Refusal::Other;
  return static_cast<Refusal>(code);
}

const char* refusal_text(Refusal why) {
  switch (why) {
    case Refusal::None: return "";
    case Refusal::Name: return "its name may not be written there";
    case Refusal::NameTooLong: return "its name is too long there";
    case Refusal::NotRegular: return "its name there is not a regular file";
    case Refusal::LinkInPath: return "a directory of its name is a symbolic link there";
    case Refusal::Linked: return "its file there has more than one link";
    case Refusal::Changed: return "its file there changed meanwhile";
    case Refusal::NoDirectory: return "a directory of its name does not exist there";
    case Refusal::NoPermission: return "permission denied there";
    case Refusal::ReadOnly: return "read-only file system there";
    case Refusal::NoSpace: return "no space left there";
    case Refusal::TooLarge: return "larger than its file-size limit";
    case Refusal::CopyDiffers: return "its copy differs";
    case Refusal::CannotCreate: return "it cannot create the file";
    case Refusal::CannotWrite: return "it cannot write the file";
    case Refusal::Other: break;
  }
  return "no reason known here";
}
