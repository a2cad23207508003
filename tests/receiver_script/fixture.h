// SPDX-License-Identifier: MIT
// The receiver in process over the scripted port driver: the sender's bytes
// reach it cut into reads exactly where the test says, time passes only in
// the waits its reads ask for, and what it writes is collected in memory.
// Each test, and each row that calls fresh(), starts from the receiver's one
// reset with the scripted line left open, quiet and with short header
// waits; each test has its own empty working directory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/state.h"
#include "receiver/blocks.h"
#include "receiver/settings.h"
#include "tests/support/in_temp_dir.h"
#include "tests/support/run_program.h"
#include "tests/support/script_line.h"

class ScriptedReceiver : public ScriptedLine {
 protected:
  void SetUp() override {
    ScriptedLine::SetUp();
    fresh();
  }
  // The receiver's start values (the scripted line stays open), quiet, with
  // short header waits: for each test, and for each row of a table.
  void fresh() {
    receiver::reset_receiver_state();
    Verbose = 0;
    ReadTimeout = 1;
  }
  void TearDown() override {
    ScriptedLine::TearDown();
    receiver::reset_receiver_state();
  }

  Bytes file(const char* name) {
    std::string s = read_file(dir_.path() + "/" + name);
    return Bytes(s.begin(), s.end());
  }

  InTempDir dir_;
};
