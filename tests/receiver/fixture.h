// SPDX-License-Identifier: MIT
// The receiver in-process on a real pseudo-terminal pair: the test plays the
// sender on the master.  Each test starts from the receiver's one reset and
// a closed line's state, opens the line, and then departs from the start
// values where the fixture says (quiet, short header waits).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/settings.h"
#include "tests/support/in_temp_dir.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wire.h"

// The receiver's one reset, and the state of a closed line (the port, the
// device name) as the next test opens it anew.
inline void reset_all_state() {
  reset_line_state();
  receiver::reset_receiver_state();
}

class ReceiverLine : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_state();
    pair_ = open_pty_pair();
    PortDevice = pair_.slave_path.c_str();
    ASSERT_EQ(open_line(), OK);
    ASSERT_GE(PortHandle, 0);
    Verbose = 0;
    ReadTimeout = 1;  // tenths: each silent header wait is short
  }
  void TearDown() override {
    if (PortHandle >= 0) close_line();
    close_pty_pair(pair_);
    reset_all_state();
  }
  void play(const wire::Bytes& bytes) { write_all(pair_.master, bytes); }
  wire::Bytes sent() { return read_until_quiet(pair_.master, 100); }
  PtyPair pair_;
};
