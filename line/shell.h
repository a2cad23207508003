// SPDX-License-Identifier: MIT
// Running another program, as both programs do: the receiver a remote
// command through the system's command interpreter, the sender the local
// receiver beside its own executable.
#pragma once

#include <cstddef>

enum class LineForCommand {
  Closed,      // the command gets no part of the line (nor its lock)
  HandedOver,  // the line is the command's standard input and output
};

// Runs the program `path` with the arguments `argv` (argv[0] first, ended by
// nullptr), no command interpreter and no search of PATH, and waits for it.
// The child starts clean: the line closed (or handed over) before anything
// else, every signal let through, the interrupt and quit signals as this
// program found them (while the program runs they are its, so this program
// ignores them).  SIGCHLD is at its default while it waits, so that the
// status is not lost when the program was started with SIGCHLD ignored.
// Returns the program's exit status 0..255 (128 + n when signal n ended
// it), or -1 when it could not be started (127 when the child could not run
// `path`).
[[nodiscard]] int run_executable(const char* path, const char* const argv[], LineForCommand line);

// Runs `text` with /bin/sh -c, as run_executable does.
[[nodiscard]] int run_shell_command(const char* text, LineForCommand line);

// The real path of this program's own executable file, whatever name or
// link it was started under, into `path` (NUL-terminated).  false, with
// errno, when it cannot be told or does not fit `size` bytes.
[[nodiscard]] bool own_executable_path(char* path, std::size_t size);

// 0 when `path` names a regular file this user may execute; -1 with errno
// otherwise (EACCES for a file that is no regular file).
[[nodiscard]] int check_executable(const char* path);
