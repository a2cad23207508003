// SPDX-License-Identifier: MIT
// The names a sender announces: which ones the receiver refuses, and how a
// name becomes the one the file is written under.  The rules of restricted
// mode are in common/restricted.h; how a message shows a name is
// copy_shown_name's (line/diag.h).
#pragma once

namespace receiver {

// Why `name` may not be written, in a few words for the message and the
// summary line, or nullptr when it may.  The receiver writes only below its
// working directory: no empty name, no absolute one, no ".." component; and
// no name with a control character, which would end up in a file name that
// drives the terminal of whoever lists it, nor with a bidirectional control
// (in UTF-8), with which a listing shows it as another name.
[[nodiscard]] const char* unsafe_name_reason(const char* name);

// Names only, without information text: directories flattened ('/' to
// '_'), one trailing '.' dropped.
void flatten_name(char* name);

// A name without a lower-case letter (a to z) in lower case.
void fold_case(char* name);

}  // namespace receiver
