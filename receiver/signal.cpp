// SPDX-License-Identifier: MIT
#include "receiver/signal.h"

#include "frame/state.h"
#include "line/diag.h"
#include "line/line.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"

namespace receiver {

void on_signal(int n) {
  // An unfinished replacement must not stay beside the file it would replace.
  abandon_output_from_signal();
  if (ZmodemSeen && AttentionString[0] != 0) send_attention_from_signal(AttentionString);
  send_cancel_from_signal();
  write_caught_signal(Progname, n, "");
  // What the sender still had on its way stays off whoever reads the line
  // next.
  drain_input_from_signal();
  exit_from_signal(128 + n);
}

}  // namespace receiver
