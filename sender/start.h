// SPDX-License-Identifier: MIT
// The sender's entry point.
#pragma once

namespace sender {

// Runs the whole program; returns only with status 0 after a successful run
// (the line closed), otherwise ends the process with the status.
int kw_main(int argc, char** argv);

// The interrupt and termination handler: cancel sequence on the line,
// "kw: caught signal %d; exiting\n", status 128 + n.
void on_signal(int n);

}  // namespace sender
