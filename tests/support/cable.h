// SPDX-License-Identifier: MIT
// The virtual null-modem (tools/nullmodem) as a test cable: started with its
// options, it prints the slave paths of its two ends.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"

struct Cable {
  Program program;
  std::string a, b;  // slave paths of the two ends
};

// Starts the null-modem with `args` and reads the two paths it prints; fails
// the calling test when none appear within three seconds.
Cable start_cable(const std::vector<std::string>& args);
// Ends the null-modem with SIGTERM and returns how it ended.
ProgramResult stop_cable(Cable& cable);

// A cable with `args`, stopped however the test ends.
struct CableHeld {
  explicit CableHeld(const std::vector<std::string>& args = {}) : cable(start_cable(args)) {}
  ~CableHeld() { (void)stop_cable(cable); }
  CableHeld(const CableHeld&) = delete;
  CableHeld& operator=(const CableHeld&) = delete;
  Cable cable;
};
