// SPDX-License-Identifier: MIT
// A system call that a signal interrupted is made again: the programs act on
// a signal at their own points, never half way through a file's call.
#pragma once

#include <cerrno>

// Calls `call` until it does not fail with EINTR.  A failure's errno is kept
// in *failure_errno (the caller's record for its message).  Not for close,
// which has released the descriptor whatever it returns.
template <typename Call>
auto restart_interrupted(Call call, int* failure_errno) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  if (result < 0) *failure_errno = errno;
  return result;
}
