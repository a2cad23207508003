// SPDX-License-Identifier: MIT
#include "sender/zstream.h"

#include "sender/summary.h"
#include "sender/zanswer.h"
#include "sender/zflight.h"
#include "sender/zinterrupt.h"
#include "sender/zlength.h"
#include "sender/zmodem_state.h"
#include "sender/zpump.h"

namespace sender {

// Both functions judge the receiver's answers against counts that start at SendPos, kept in a
// DataStream made for the one call, so SendPos must be set before either runs.
int stream_file_data() {
  AckedPos = 0;
  SameSyncCount = 0;
  flight_file_start();
  DataStream d;
  d.counts = counts_from(SendPos);
  length_file_start(SendPos);
  int result = pump_data(&d);
  // This and the next call run whatever pump_data returned, a failed file included.
  summary_confirmed(d.counts.furthest);
  interrupt_data_over();
  return result;
}

int sync_with_receiver(bool any_ack) {
  DataStream d;
  d.counts = counts_from(SendPos);
  int r = wait_after_frame(&d, any_ack, WaitPlace::AfterFrame);
  return r == TIMEOUT ? ERROR : r;
}

}  // namespace sender
