// SPDX-License-Identifier: MIT
// The line layer opened on the scripted port driver (script_port.h), for
// tests of code running in process: what the far end sends is a script that
// the reads hand out in pieces cut exactly where the test says, and what the
// code under test writes is collected in memory.  Header-only: the suite's
// binary links a library built over the scripted driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "line/line.h"
#include "line/state.h"
#include "tests/support/script_port.h"

class ScriptedLine : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  void SetUp() override {
    reset_line_state();
    PortDevice = "scripted";
    ASSERT_EQ(open_line(), OK);
    ASSERT_GE(PortHandle, 0);
    set_port_script(nullptr, 0, 1);
    clear_port_output();
  }
  void TearDown() override {
    close_line();
    set_port_script(nullptr, 0, 1);
    clear_port_output();
    reset_line_state();
  }

  // The far end's bytes, each read handing out at most `chunk` of them.
  void feed_chunks(const Bytes& bytes, std::size_t chunk) {
    script_ = bytes;
    set_port_script(script_.data(), script_.size(), chunk);
  }
  // The far end's bytes, the first read handing out `split` of them, the
  // next one the rest.
  void feed_split(const Bytes& bytes, std::size_t split) {
    feed_chunks(bytes, bytes.size());
    add_port_script_pause(split, 0);
  }

  // Runs `body` once for every way of cutting `input` into reads, the input
  // fed that way before each run: whole, split in two at every offset, and
  // in chunks of every size.
  template <typename Body>
  void at_every_cut(const Bytes& input, Body body) {
    const std::size_t n = input.size();
    {
      SCOPED_TRACE("whole");
      feed_chunks(input, n);
      body();
    }
    for (std::size_t at = 1; at < n; ++at) {
      SCOPED_TRACE("split at " + std::to_string(at));
      feed_split(input, at);
      body();
    }
    for (std::size_t chunk = 1; chunk + 1 < n; ++chunk) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk));
      feed_chunks(input, chunk);
      body();
    }
  }

  // Everything the code under test has written since the last call.
  Bytes line_output() {
    flush_output();
    std::size_t size = 0;
    bool overflow = false;
    const uint8_t* out = port_output(&size, &overflow);
    EXPECT_FALSE(overflow);
    Bytes bytes(out, out + size);
    clear_port_output();
    return bytes;
  }

  // The sleeps since the output was last taken, as (bytes written before
  // it, milliseconds); take them before line_output(), which forgets them.
  std::vector<std::pair<std::size_t, long long>> line_sleeps() {
    flush_output();
    std::size_t count = 0;
    const PortSleep* sleeps = port_sleeps(&count);
    std::vector<std::pair<std::size_t, long long>> out;
    for (std::size_t i = 0; i < count; ++i) out.emplace_back(sleeps[i].at, sleeps[i].ms);
    return out;
  }

  // The wait each read asked for since the script was set, in milliseconds.
  std::vector<int> read_waits() {
    std::size_t count = 0;
    const int* waits = port_read_waits(&count);
    if (count > kWaitLimit) count = kWaitLimit;
    return std::vector<int>(waits, waits + count);
  }

  Bytes script_;  // what the far end sends
};
