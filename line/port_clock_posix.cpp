// SPDX-License-Identifier: MIT
// The port driver's clock: the one the line layer bounds its waits by.
#include <time.h>

#include "line/port.h"

long long port_clock_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
