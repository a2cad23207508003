// The receiver's end of the program on a signal or a restricted-mode refusal.
#pragma once

namespace receiver {

// Interrupt and termination handler, also called directly with -1 by the
// restricted-mode checks: the sender's attention string (once a ZMODEM header
// has been seen), the cancel sequence, "gw: caught signal %d; exiting" without
// a line end, and status 128 + n (127 for -1).  Async-signal-safe.
[[noreturn]] void on_signal(int n);
// on_signal in the form a signal handler needs.
void handle_signal(int n);

}  // namespace receiver
