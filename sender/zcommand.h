// SPDX-License-Identifier: MIT
// Command sending and the end of a ZMODEM session.
#pragma once

#include <cstddef>

namespace sender {

// Sends `length` bytes of `text` (its NUL included) in a ZCOMMAND frame and
// waits, ReadTimeout 10 s, for the receiver's ZCOMPL, whose position becomes
// ExitCode, then ends the session.  A repeated ZRINIT is waited through; a
// time-out or error sends the command again (CommandTries times); a ZRQINIT
// (the command started a sender over there) runs the local receiver "gw"
// through the command interpreter first.  OK, or ERROR.
[[nodiscard]] int send_command(const char* text, std::size_t length);

// ZFIN until the receiver answers with ZFIN (then "OO"), cancels, or goes
// quiet.
void end_session();

}  // namespace sender
