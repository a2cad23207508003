// SPDX-License-Identifier: MIT
// The sender's entry point.
#pragma once

namespace sender {

// Runs the whole program from the start values (reset_sender_state) and
// returns its exit status: 0 after a successful run (the line closed) or the
// usage text, 1 when some files could not be opened, 128 after a failed
// transfer (129 with files that could not be opened) or when the line or the
// log file cannot be opened, the far end's completion code in command mode,
// the interrupt test's status under -T (sender/interrupt_test.h).  A signal
// ends the process from its handler with 128 + n (sender/signal.h).
[[nodiscard]] int kw_main(int argc, char** argv);

}  // namespace sender
