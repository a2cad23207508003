// SPDX-License-Identifier: MIT
// Linked into the fuzz targets in place of the C library's fork: the
// receiver runs a sender's ZCOMMAND text with the shell, the sender runs the
// local receiver when a command answers with ZRQINIT.  Fuzz input must never
// reach a shell, so no child is ever made; the caller sees the failure a
// full process table gives, and the target can ask whether a command would
// have run.
#include "fuzz/no_commands.h"

#include <unistd.h>

#include <cerrno>

namespace {
int ForkCalls = 0;
}

extern "C" pid_t fork() {
  ++ForkCalls;
  errno = EAGAIN;
  return -1;
}

int fork_calls() { return ForkCalls; }
