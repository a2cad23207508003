// SPDX-License-Identifier: MIT
// Running a command through the system's command interpreter, as both
// programs do: the receiver for a remote command, the sender for a local
// receiver.
#pragma once

enum class LineForCommand {
  Closed,      // the command gets no part of the line (nor its lock)
  HandedOver,  // the line is the command's standard input and output
};

// Runs `text` with /bin/sh -c and waits for it.  The child starts clean:
// the line closed (or handed over) before anything else, every signal let
// through, the interrupt and quit signals as this program found them (while
// the command runs they are the command's, so this program ignores them).
// SIGCHLD is at its default while it waits, so that the status is not lost
// when the program was started with SIGCHLD ignored.  Returns the command's
// exit status 0..255 (128 + n when signal n ended it), or -1 when it could
// not be started.
[[nodiscard]] int run_shell_command(const char* text, LineForCommand line);
