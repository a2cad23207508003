// SPDX-License-Identifier: MIT
// ZMODEM file reception in process on a real pseudo-terminal pair: the
// receiver runs on a thread, the test plays the sender's whole script on the
// master and then reads everything the receiver sent.  Each test has its own
// empty working directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "frame/vocabulary.h"
#include "line/line.h"
#include "receiver/handshake.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/receiver/fixture.h"
#include "tests/receiver/zmodem_sender.h"

class ZmodemReceiver : public ReceiverLine {
 protected:
  using Bytes = wire::Bytes;

  void TearDown() override {
    // A receiver still waiting is ended by a cancel run.
    while (result_.valid() && result_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      play(Bytes(5, 0x18));
      result_.wait_for(std::chrono::milliseconds(200));
    }
    ReceiverLine::TearDown();
  }

  // Starts `call` on the receiver's thread.
  void start(std::function<int()> call) {
    result_ = std::async(std::launch::async, [call = std::move(call)] {
      int r = call();
      flush_output();
      return r;
    });
  }
  // The next `count` bytes the receiver sends (fewer after 3 s of quiet).
  Bytes next(std::size_t count) { return read_bytes(pair_.master, count, 3000); }
  // Its result once it ended; what it sent since the last read is in out_.
  int finish() {
    if (result_.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the receiver did not end";
    }
    int r = result_.get();
    out_ = read_until_quiet(pair_.master, 20);  // it has ended: all it sent is there
    return r;
  }
  // Runs `call` while the whole script goes on the line at once.
  int run(const Bytes& script, std::function<int()> call) {
    start(std::move(call));
    play(script);
    return finish();
  }
  // The receiver's side from the session start: the handshake, then the
  // files while it hands over one.
  static int session() {
    int r = receiver::zmodem_handshake();
    return r == ZFILE ? receiver::receive_files() : r;
  }
  int run_session(const Bytes& script) { return run(script, session); }
  // One file after the handshake that announced it.
  static int one_file() {
    int r = receiver::zmodem_handshake();
    return r == ZFILE ? receiver::gwfile() : r;
  }

  Bytes file(const std::string& name) {
    std::string s = read_file(dir_.path() + "/" + name);
    return Bytes(s.begin(), s.end());
  }
  bool exists(const std::string& name) {
    struct stat st;
    return lstat((dir_.path() + "/" + name).c_str(), &st) == 0;
  }
  time_t modified(const std::string& name) {
    struct stat st;
    return lstat((dir_.path() + "/" + name).c_str(), &st) == 0 ? st.st_mtime : -1;
  }
  void write_here(const std::string& name, const Bytes& content) {
    write_file(dir_.path() + "/" + name, std::string(content.begin(), content.end()));
  }

  InTempDir dir_;
  std::future<int> result_;
  Bytes out_;
  zwire::Sender sender_;
};
