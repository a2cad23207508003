// SPDX-License-Identifier: MIT
#include "sender/signal.h"

#include "line/diag.h"
#include "line/line.h"
#include "sender/settings.h"

namespace sender {

void on_signal(int n) {
  send_cancel_from_signal();
  write_caught_signal(Progname, n, "\n");
  exit_from_signal(128 + n);
}

}  // namespace sender
