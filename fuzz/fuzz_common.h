// Shared by the fuzz targets: fresh state, and a check that ends the run
// with a message when a property fails.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"

#define FUZZ_CHECK(condition)                                                      \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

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
