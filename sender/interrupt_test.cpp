// SPDX-License-Identifier: MIT
#include "sender/interrupt_test.h"

#include <cstdio>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

using sender_limits::kTestText;
using sender_limits::kTestTextLength;
using sender_limits::kTestTextPerPass;

TestPass end_the_test() {
  // Ignored before the pending one is cleared, so that no new interrupt can be noted in between.
  ignore_interrupt();
  InterruptPending = 0;
  send_cancel();
  sleep_seconds(sender_limits::kTestEndPause);
  flush_output();
  std::printf("\n%s: Tcount = %ld\n", Progname, static_cast<long>(Tcount));
  ExitCode = 0;
  // Passes are left only when the text ran to its end uninterrupted; run_test_pass() also comes
  // here with none left.
  if (InterruptTestPasses > 0) {
    std::fputs("ERROR: Interrupts Not Caught\n", stdout);
    ExitCode = 1;
  }
  return TestPass::Over;
}

}  // namespace

TestPass run_test_pass() {
  // From 6, interrupted passes write text with 5 down to 1 left, and the sixth call ends the test
  // with Tcount 0.
  --InterruptTestPasses;
  Tcount = 0;
  if (InterruptTestPasses <= 0) return end_the_test();
  // Whole texts of 64 characters: an uninterrupted pass writes 313 and stops at 20032.
  while (Tcount < kTestTextPerPass) {
    std::fputs(kTestText, stdout);
    std::fflush(stdout);
    Tcount += kTestTextLength;
    if (interrupt_arrived()) return TestPass::Interrupted;
  }
  return end_the_test();
}

int test_mode_answer() {
  std::fputs("\r\n\n\n***** Signal Caught *****\r\n", stdout);
  InPosition = 0;
  return ZRPOS;
}

}  // namespace sender
