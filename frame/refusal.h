// SPDX-License-Identifier: MIT
// Why a receiver of this system could not take a file, as its ZSKIP header
// tells a sender of this system.
//
// The header's four bytes, as a ZSKIP without a reason carries them (a
// receiver's ZRINIT bytes), have ZP0, ZP1 and ZF1 zero.  A refusal carries
// kRefusalMarkP1 in ZP1, kRefusalMarkF1 in ZF1 and its reason in ZP0; ZF0
// stays the receiver's capabilities.  No buffer length a receiver announces
// reads so (it would be above 42000 bytes, where a sender takes none), so a
// ZSKIP from any other receiver is a plain skip.  The receiver sends a
// reason only where its line carries more than the protocol's bytes (helper
// mode); the sender reads one wherever it hears a ZSKIP.
#pragma once

#include <cstdint>

enum class Refusal : uint8_t {
  None = 0,      // a plain skip: the rules for an existing file, or a receiver that gives no reason
  Name,          // the name may not be written there (absolute, "..", a control character, no end)
  NameTooLong,   // the name is too long there
  NotRegular,    // the name there is no regular file (a link, a directory, a device)
  LinkInPath,    // a directory of the name is a symbolic link
  Linked,        // the file there has more than one link
  Changed,       // the file there changed while it was looked at
  NoDirectory,   // a directory of the name does not exist there
  NoPermission,  // the receiver may not write there
  ReadOnly,      // the file system there is read-only
  NoSpace,       // no space left there
  TooLarge,      // beyond the receiver's file-size limit
  CopyDiffers,   // resume asked, and the copy there is no start of this file
  CannotCreate,  // the file cannot be created there, for another reason
  CannotWrite,   // the file cannot be written there, for another reason
  Other,         // a reason this side does not know (a newer receiver's)
};

constexpr uint8_t kRefusalMarkP1 = 0xA5;
constexpr uint8_t kRefusalMarkF1 = 0x5A;

// Puts `why` (not None) into the four bytes of a ZSKIP header, ZF0 as it is.
void store_refusal(uint8_t header[4], Refusal why);
// The refusal the four bytes of a ZSKIP header carry: None for a plain skip,
// Other for a marked one whose reason is not known here.
[[nodiscard]] Refusal refusal_in(const uint8_t header[4]);
// The reason in a few words, as the sender's line gives it: "its copy
// differs"; "" for None.
[[nodiscard]] const char* refusal_text(Refusal why);
