// SPDX-License-Identifier: MIT
#include "sender/signal.h"

#include "line/diag.h"
#include "line/line.h"

namespace sender {

// The cancel goes out before the exit; signal 2, for example, gives status 130.
void on_signal(int n) {
  send_cancel_from_signal();
  write_signal_line("kw: caught signal ", n, "; exiting\n");
  exit_from_signal(128 + n);
}

}  // namespace sender
