// SPDX-License-Identifier: MIT
// A block-protocol transfer between the real programs over the virtual
// null-modem: the sender on one end, the receiver on the other, each in its
// own directory.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cable.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"

namespace block_cable {

using ::Cable;
using ::start_cable;
using ::stop_cable;

struct Side {
  std::string program;            // kj, kf, gj, gf: the name it is started under
  std::vector<std::string> args;  // after -P <its end>
  std::string dir;
};

struct Outcome {
  ProgramResult sender, receiver;
};

// Runs one transfer: the sender first (it waits for the receiver's request),
// then the receiver, both given at most `timeout_ms`.
inline Outcome transfer(const std::vector<std::string>& cable_args, const Side& sender, const Side& receiver,
                        int timeout_ms = 60000) {
  Cable cable = start_cable(cable_args);
  std::vector<std::string> sender_args = {"-P", cable.b};
  sender_args.insert(sender_args.end(), sender.args.begin(), sender.args.end());
  std::vector<std::string> receiver_args = {"-P", cable.a};
  receiver_args.insert(receiver_args.end(), receiver.args.begin(), receiver.args.end());
  Program s = start_program(std::string(KWGW_BIN_DIR) + "/" + sender.program, sender_args, sender.dir);
  EXPECT_TRUE(wait_for::waits_on_line(s.pid, 10000)) << "the sender waits for the receiver";
  Program r = start_program(std::string(KWGW_BIN_DIR) + "/" + receiver.program, receiver_args, receiver.dir);
  Outcome outcome;
  outcome.receiver = wait_program(r, timeout_ms);
  outcome.sender = wait_program(s, timeout_ms);
  (void)stop_cable(cable);
  return outcome;
}

// `size` bytes of a seeded pseudo-random sequence.
inline std::string random_bytes(std::size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

inline void set_mtime(const std::string& path, long seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

inline long mtime_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace block_cable
