// SPDX-License-Identifier: MIT
// The frame layer over the scripted port driver: the far end's bytes reach
// the code under test cut into reads exactly where the test says.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "frame/state.h"
#include "tests/frame/far_end.h"
#include "tests/support/script_line.h"

class ScriptedFrame : public ScriptedLine {
 protected:
  void SetUp() override {
    ScriptedLine::SetUp();
    reset_frame_state();
    ReadTimeout = 2;
  }
  void TearDown() override {
    ScriptedLine::TearDown();
    reset_frame_state();
  }

  // Every table row at every cut: `expect` checks the call under test, then
  // what it left unread is checked.
  template <typename Row, typename Expect>
  void run_rows_at_every_cut(const std::vector<Row>& rows, Expect expect) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      at_every_cut(row.input, [&] {
        expect(row);
        EXPECT_TRUE(left_on_line(row.unread));
      });
    }
  }
};
