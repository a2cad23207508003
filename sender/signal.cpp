// SPDX-License-Identifier: MIT
#include "sender/signal.h"

#include "line/diag.h"
#include "line/line.h"
#include "sender/settings.h"

namespace sender {

// What the device holds goes no further: the cancel follows at once.
void on_signal(int n) {
  drop_output_from_signal();
  send_cancel_from_signal();
  write_caught_signal(Progname, n, "\n");
  exit_from_signal(128 + n);
}

}  // namespace sender
