// SPDX-License-Identifier: MIT
// The sender in process over the scripted port driver: the receiver's
// answers are a script read in order, time passes only in the waits the
// sender's reads ask for (recorded, never waited out), and what it writes is
// collected and read back with zwire::Reader.  For the exchanges whose waits
// are fixed at seconds.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/state.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"
#include "tests/sender/zmodem_wire.h"
#include "tests/support/run_program.h"
#include "tests/support/script_line.h"
#include "tests/support/wire.h"

class ScriptedSender : public ScriptedLine {
 protected:
  void SetUp() override {
    ScriptedLine::SetUp();
    sender::reset_sender_state();
    Verbose = 0;
    ReadTimeout = 1;
    path_ = make_temp_dir() + "/data";
    write_file(path_, "abc");
    ASSERT_TRUE(sender::open_input(path_.c_str()));
  }
  void TearDown() override {
    sender::close_input();
    sender::reset_sender_state();
    ScriptedLine::TearDown();
  }

  // What the sender wrote, as the receiver reads it.
  zwire::Reader sent() { return zwire::Reader::from_bytes(line_output()); }

  // Hex headers of `type` in what the sender wrote.
  static std::size_t count(const Bytes& out, int type) {
    std::size_t n = 0;
    for (const wire::Header& h : wire::hex_headers(out)) n += h.type == type ? 1 : 0;
    return n;
  }

  std::string path_;  // a three-byte regular file, open as InputFile
};
