// SPDX-License-Identifier: MIT
// The sender's side of the block protocols (blocks_wire.h), played on the
// master of a pseudo-terminal against the receiver's block reception running
// in process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/settings.h"
#include "tests/receiver/blocks_wire.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

// Block reception in process, on a real pseudo-terminal pair: the receiver
// runs on a thread, the test plays the sender on the master.  Each test has
// its own empty working directory.
class BlocksTest : public ::testing::Test {
 protected:
  using Bytes = blocks_player::Bytes;

  void SetUp() override {
    reset_line_state();
    receiver::reset_receiver_state();
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) old_dir_ = cwd;
    dir_ = make_temp_dir();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    pair_ = open_pty_pair();
    PortDevice = pair_.slave_path.c_str();
    ASSERT_EQ(open_line(), OK);
    ASSERT_GE(PortHandle, 0);
    Verbose = 1;  // retry messages on, progress off
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }

  void TearDown() override {
    // A receiver still waiting is ended by two CANs.
    while (result_.valid() && result_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      write_all(pair_.master, Bytes{blocks_player::kCan, blocks_player::kCan});
      result_.wait_for(std::chrono::milliseconds(200));
    }
    if (capturing_) ::testing::internal::GetCapturedStderr();
    if (PortHandle >= 0) close_line();
    close_pty_pair(pair_);
    receiver::reset_receiver_state();
    reset_line_state();
    if (!old_dir_.empty()) {
      EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    }
  }

  // Starts `call` on the receiver's thread.
  void start(std::function<int()> call) { result_ = std::async(std::launch::async, std::move(call)); }
  // Its result, and everything it wrote to standard error.
  int finish() {
    EXPECT_EQ(result_.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    int r = result_.get();
    messages_ = ::testing::internal::GetCapturedStderr();
    capturing_ = false;
    return r;
  }

  void play(const Bytes& bytes) { write_all(pair_.master, bytes); }
  // The next byte the receiver sends, or -1 after `timeout_ms` of silence.
  int answer(int timeout_ms = 3000) {
    Bytes b = read_bytes(pair_.master, 1, timeout_ms);
    return b.empty() ? -1 : b[0];
  }
  Bytes rest(int quiet_ms = 300) { return read_until_quiet(pair_.master, quiet_ms); }

  // An XMODEM-style output file in the test directory.
  void open_output(const char* name) { ASSERT_EQ(receiver::open_output(name), OK); }
  Bytes file(const char* name) {
    std::string s = read_file(dir_ + "/" + name);
    return Bytes(s.begin(), s.end());
  }

  PtyPair pair_;
  std::string dir_, old_dir_, messages_;
  std::future<int> result_;
  bool capturing_ = false;
};
