// SPDX-License-Identifier: MIT
// In-process sender on a pseudo-terminal slave; the test plays the receiver
// on the master while the sender code runs on a second thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/block_state.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

class SenderOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_line_state();
    sender::reset_sender_state();
    pair_ = open_pty_pair();
    PortDevice = pair_.slave_path.c_str();
    ReadTimeout = 5;  // half a second: the drain case waits it out once
    Verbose = 1;
    ASSERT_EQ(open_line(), OK);
    dir_ = make_temp_dir();
  }
  void TearDown() override {
    if (worker_.joinable()) worker_.join();
    close_line();
    close_pty_pair(pair_);
  }

  // Starts `work` on the sender's thread; capture of standard error begins.
  void start(std::function<int()> work) {
    ::testing::internal::CaptureStderr();
    worker_ = std::thread([this, work] { result_ = work(); });
  }
  // Waits for the sender's result; the captured standard error goes to err_.
  int finish() {
    worker_.join();
    err_ = ::testing::internal::GetCapturedStderr();
    return result_;
  }
  std::string make_file(const std::string& name, const std::string& content, mode_t mode = 0644) {
    std::string path = dir_ + "/" + name;
    write_file(path, content);
    chmod(path.c_str(), mode);
    return path;
  }
  int master() const { return pair_.master; }

  PtyPair pair_;
  std::string dir_;
  std::string err_;
  std::thread worker_;
  int result_ = -100;
};
