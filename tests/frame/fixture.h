// SPDX-License-Identifier: MIT
// The frame layer over a real pseudo-terminal pair: the code under test owns
// the slave as its port, the test plays the far end on the master.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "tests/frame/far_end.h"
#include "tests/support/pty_pair.h"

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_line_state();
    reset_line_buffers();
    reset_frame_state();
    pair_ = open_pty_pair();
    PortDevice = pair_.slave_path.c_str();
    ASSERT_EQ(open_line(), OK);
    ASSERT_GE(PortHandle, 0);
    ReadTimeout = 2;
  }
  void TearDown() override {
    finish_feed();
    if (PortHandle >= 0) close_line();
    close_pty_pair(pair_);
    reset_line_state();
    reset_frame_state();
  }

  // Everything the code under test has put on the line.
  Bytes line_output() {
    flush_output();
    return read_bytes(pair_.master, static_cast<std::size_t>(-1) / 2, 30);
  }

  // The far end sends `bytes`: the first `split` at once, the rest a few
  // milliseconds later while the code under test is already reading.
  void feed(const Bytes& bytes, std::size_t split) {
    finish_feed();
    if (split > bytes.size()) split = bytes.size();
    write_all(pair_.master, bytes.data(), split);
    if (split == bytes.size()) return;
    tail_.assign(bytes.data() + split, bytes.data() + bytes.size());
    feeder_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      write_all(pair_.master, tail_.data(), tail_.size());
    });
  }
  void feed(const Bytes& bytes) { feed(bytes, bytes.size()); }
  void finish_feed() {
    if (feeder_.joinable()) feeder_.join();
  }

  // What the far end sent and the code under test left unread: `expected`
  // must come next, and nothing after it.
  ::testing::AssertionResult left_unread(const Bytes& expected) {
    finish_feed();
    return left_on_line(expected);
  }

  // Each table row marked `pty`, its input fed whole: `expect` checks the
  // call under test, then what it left unread is checked.
  template <typename Row, typename Expect>
  void run_pty_rows(const std::vector<Row>& rows, Expect expect) {
    for (const Row& row : rows) {
      if (!row.pty) continue;
      SCOPED_TRACE(row.name);
      feed(row.input);
      expect(row);
      EXPECT_TRUE(left_unread(row.unread));
    }
  }

  // Forgets whatever is left on the line between two runs.
  void drain() {
    finish_feed();
    while (read_byte(0) >= 0) {
    }
    (void)read_bytes(pair_.master, static_cast<std::size_t>(-1) / 2, 0);
  }

  PtyPair pair_;
  std::thread feeder_;
  Bytes tail_;  // what the feeder thread sends
};
