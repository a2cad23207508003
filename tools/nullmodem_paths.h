// SPDX-License-Identifier: MIT
// The virtual null-modem prints the slave paths of its ends A and B, one a
// line, as soon as it has opened them.  Whoever starts it (the soak, the
// benchmarks, the test cable) reads them from its standard output here.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace nullmodem_paths {

// Reads `out_path` up to `tries` times, `pause` apart, until both lines are
// there; false, with *a and *b untouched, when they never come.
inline bool read(const std::string& out_path, int tries, std::chrono::milliseconds pause, std::string* a,
                 std::string* b) {
  for (int i = 0; i < tries; ++i) {
    std::ifstream in(out_path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string out = ss.str();
    const std::size_t first = out.find('\n');
    const std::size_t second = first == std::string::npos ? first : out.find('\n', first + 1);
    if (second != std::string::npos) {
      *a = out.substr(0, first);
      *b = out.substr(first + 1, second - first - 1);
      return true;
    }
    std::this_thread::sleep_for(pause);
  }
  return false;
}

}  // namespace nullmodem_paths
