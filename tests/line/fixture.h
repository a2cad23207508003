// SPDX-License-Identifier: MIT
// A line opened on a real pseudo-terminal pair: the test plays the far end on
// the master.
#pragma once

#include <gtest/gtest.h>

#include "line/line.h"
#include "line/state.h"
#include "tests/support/pty_pair.h"

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_line_state();
    reset_line_buffers();
    pair_ = open_pty_pair();
    PortDevice = pair_.slave_path.c_str();
  }
  void TearDown() override {
    if (PortHandle >= 0) close_line();
    close_pty_pair(pair_);
    reset_line_state();
  }
  void open() {
    ASSERT_EQ(open_line(), OK);
    ASSERT_GE(PortHandle, 0);
  }
  PtyPair pair_;
};
