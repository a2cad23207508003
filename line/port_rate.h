// SPDX-License-Identifier: MIT
// Bit rates outside the classic termios list.  Kept apart because the
// kernel's termios2 header clashes with <termios.h>.
#pragma once

#include <cstdint>

// Sets both speeds of `fd` to `bit_rate` exactly.  Returns 0 or an errno.
int port_set_custom_rate(int fd, uint32_t bit_rate);
// Reads back the output speed of `fd`; 0 when it cannot be read.
uint32_t port_get_custom_rate(int fd);
