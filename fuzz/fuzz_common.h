// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: fresh state, and a check that ends the run
// with a message when a property fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"

// Where a failed check is reported: the standard error stream as it was at
// start-up, before quiet_messages() sent the programs' own messages away.
inline std::FILE* const FuzzReport = stderr;

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(FuzzReport, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// The code under test reports refusals and retries on standard error; at
// thousands of runs a second that is only noise, so the stream goes to the
// null device unless KWGW_FUZZ_MESSAGES is set.  The descriptor stays: the
// sanitizers' reports and the fuzzer's own lines still reach it.
inline void quiet_messages() {
  if (std::getenv("KWGW_FUZZ_MESSAGES") != nullptr) return;
  std::FILE* null_device = std::fopen("/dev/null", "w");
  if (null_device != nullptr) stderr = null_device;
}

inline void fresh_state() {
  reset_line_state();
  reset_frame_state();
  PortHandle = PortOutput = 1000;  // the script port takes any handle
  Verbose = 0;
}

// Reads what the call under test left on the line; returns the count.
inline std::size_t drain_line() {
  std::size_t left = 0;
  while (read_byte(0) >= 0) ++left;
  return left;
}
