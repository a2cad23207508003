// SPDX-License-Identifier: MIT
#include "line/port_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <cerrno>

// Speeds pass through termios2 as plain numbers; setting one reads the current settings first, so
// the rest is written back unchanged.
int port_set_custom_rate(int fd, uint32_t bit_rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  // BOTHER is itself a code within CBAUD, so leftover bits would select another rate.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ospeed = bit_rate;
  tio.c_ispeed = bit_rate;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

uint32_t port_get_custom_rate(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}
