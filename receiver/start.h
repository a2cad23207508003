// SPDX-License-Identifier: MIT
// The receiver's entry point and its receive driver.
#pragma once

namespace receiver {

// Runs the whole program from the start values (reset_receiver_state) and
// returns its exit status: 0 after a successful transfer or the usage text,
// 128 after a failed transfer or when the line or the log file cannot be
// opened, 127 after a restricted-mode refusal.  A signal ends the process
// from its handler with 128 + n (receiver/signal.h).
[[nodiscard]] int gw_main(int argc, char** argv);

// Chooses ZMODEM (falling back to YMODEM), YMODEM or, with one file name,
// XMODEM, and cleans up after a failure (cancel sequence, an interrupted
// output closed, and removed in restricted mode).  OK, ERROR, or REFUSED
// (restricted mode refused a name; nothing cleaned up, the program must end
// with status 127).
[[nodiscard]] int receive_transfer(int file_count, const char* file_name);

}  // namespace receiver
