// SPDX-License-Identifier: MIT
// The sender's end of the program on a signal.
#pragma once

namespace sender {

// Interrupt, termination, hang-up, quit and broken-pipe handler: the cancel
// sequence on the line, "kw: caught signal %d; exiting\n" (under the name
// the program was started as, "kj: ..."; on a terminal as line/diag.h's
// write_caught_signal says), the line's settings back, status 128 + n.
// Async-signal-safe.
[[noreturn]] void on_signal(int n);

}  // namespace sender
