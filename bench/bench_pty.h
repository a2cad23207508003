// SPDX-License-Identifier: MIT
// A pseudo-terminal pair for the benchmarks: the slave in raw mode and held
// open, the master for the far end.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <string>

struct Pair {
  int master = -1;
  int slave_keep = -1;
  std::string path;
};

inline Pair open_pair() {
  Pair p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(p.master);
  unlockpt(p.master);
  p.path = ptsname(p.master);
  p.slave_keep = open(p.path.c_str(), O_RDWR | O_NOCTTY);
  struct termios tio;
  tcgetattr(p.slave_keep, &tio);
  cfmakeraw(&tio);
  tcsetattr(p.slave_keep, TCSANOW, &tio);
  return p;
}

// Monotonic wall time in seconds.
inline double wall_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
