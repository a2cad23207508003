// SPDX-License-Identifier: MIT
#include "tests/support/cable.h"

#include "tools/nullmodem_paths.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

// Runs the null-modem as a child process and reads its two end paths from the captured output;
// when none appear the test is marked failed, but the Cable still comes back so that stop_cable
// can end the process.
Cable start_cable(const std::vector<std::string>& args) {
  Cable cable;
  cable.program = start_program(std::string(KWGW_BIN_DIR) + "/nullmodem", args);
  if (nullmodem_paths::read(cable.program.out_path, 300, std::chrono::milliseconds(10), &cable.a, &cable.b)) {
    return cable;
  }
  ADD_FAILURE() << "nullmodem printed no paths";
  return cable;
}

ProgramResult stop_cable(Cable& cable) {
  kill(cable.program.pid, SIGTERM);
  return wait_program(cable.program, 5000);
}
