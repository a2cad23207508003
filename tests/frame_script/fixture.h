// The frame layer over the scripted port driver: what the far end sends is a
// script the reads hand out in pieces, cut exactly where the test says, and
// what the code under test writes is collected in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "tests/frame/far_end.h"
#include "tests/support/script_port.h"

class ScriptedFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_line_state();
    reset_line_buffers();
    reset_frame_state();
    PortDevice = "scripted";
    open_line();
    ASSERT_GE(PortHandle, 0);
    set_port_script(nullptr, 0, 1);
    clear_port_output();
    ReadTimeout = 2;
  }
  void TearDown() override {
    close_line();
    set_port_script(nullptr, 0, 1);
    clear_port_output();
    reset_line_state();
    reset_frame_state();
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

  Bytes script_;  // what the far end sends
};
