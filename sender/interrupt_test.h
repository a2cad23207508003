// SPDX-License-Identifier: MIT
// -T, the interrupt test: in place of a file's ZMODEM data, passes of test
// text on standard output, each meant to be cut short by an interrupt.  An
// interrupt during a pass is answered as a ZRPOS at offset 0 would be
// ("***** Signal Caught *****"), and a new frame starts the next pass.  The
// test is over when a pass runs to its end (status 1) or no pass is left
// (status 0); the program then ends with that status and nothing else is
// sent or shown.
#pragma once

namespace sender {

// Once the test is over the session returns INTERRUPT_TEST_OVER
// (common/results.h): not a transfer's result, so every caller passes it up
// untouched to kw_main, which returns ExitCode.

enum class TestPass {
  Interrupted,  // an interrupt cut the pass short: the sender waits for the receiver
  Over,         // the test is over: ExitCode holds its status
};

// One pass, InterruptTestPasses counting down.  While passes are left, the
// test text is written and flushed until Tcount reaches kTestTextPerPass or
// an interrupt is pending.  At the end of the test: the interrupt ignored,
// the cancel sequence, a pause of kTestEndPause seconds, "\nkw: Tcount =
// %ld\n" on standard output, then "ERROR: Interrupts Not Caught\n" and
// ExitCode 1 when passes were left, else ExitCode 0.
[[nodiscard]] TestPass run_test_pass();

// The receiver's answer in test mode, where none is read: "\r\n\n\n*****
// Signal Caught *****\r\n" on standard output, InPosition 0, ZRPOS.
[[nodiscard]] int test_mode_answer();

}  // namespace sender
