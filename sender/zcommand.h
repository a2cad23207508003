// SPDX-License-Identifier: MIT
// Command sending and the end of a ZMODEM session.
#pragma once

#include <cstddef>

namespace sender {

// Whose command goes out: the user's (-c, -i), which may start a sender at
// the far end, or this program's own notice that no file could be opened,
// which starts nothing here.
enum class CommandOrigin { User, Notice };

// Sends `length` bytes of `text` (its NUL included) in a ZCOMMAND frame and
// waits, ReadTimeout 10 s, for the receiver's ZCOMPL, whose code becomes
// ExitCode (a code outside 0..255 becomes kStatusOfOtherCodes), then ends
// the session.  A repeated ZRINIT is waited through; a time-out or error
// sends the command again (CommandTries times).  A ZRQINIT (the command
// started a sender over there) runs the local receiver (sender/
// local_receiver.h) for the user's command, and the exchange goes on; for
// the notice it is an answer that fits nothing.  OK, or ERROR (also when
// the local receiver cannot be started).
[[nodiscard]] int send_command(const char* text, std::size_t length, CommandOrigin origin);

// ZFIN until the receiver answers with ZFIN (then "OO"), cancels, or goes
// quiet.
void end_session();

}  // namespace sender
