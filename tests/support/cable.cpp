// SPDX-License-Identifier: MIT
#include "tests/support/cable.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

Cable start_cable(const std::vector<std::string>& args) {
  Cable cable;
  cable.program = start_program(std::string(KWGW_BIN_DIR) + "/nullmodem", args);
  for (int i = 0; i < 300; ++i) {
    std::string out = read_file(cable.program.out_path);
    std::size_t first = out.find('\n');
    std::size_t second = first == std::string::npos ? first : out.find('\n', first + 1);
    if (second != std::string::npos) {
      cable.a = out.substr(0, first);
      cable.b = out.substr(first + 1, second - first - 1);
      return cable;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "nullmodem printed no paths";
  return cable;
}

ProgramResult stop_cable(Cable& cable) {
  kill(cable.program.pid, SIGTERM);
  return wait_program(cable.program, 5000);
}
