// SPDX-License-Identifier: MIT
// The receiver's end of the program on a signal.
#pragma once

namespace receiver {

// Interrupt and termination handler: the sender's attention string (once a
// ZMODEM header has been seen), the cancel sequence, "gw: caught signal %d;
// exiting" without a line end (under the name the program was started as,
// "gj: ..."; on a terminal ended, as line/diag.h's write_caught_signal
// says), the line's settings back, status 128 + n.  Async-signal-safe.
[[noreturn]] void on_signal(int n);

}  // namespace receiver
