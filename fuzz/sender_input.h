// SPDX-License-Identifier: MIT
// The sender's input in the sender's fuzz targets: a file of known bytes,
// opened as the input, that needs no directory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "sender/input_file.h"

// `size` bytes that differ from one offset to the next.
inline std::vector<uint8_t> file_bytes(std::size_t size) {
  std::vector<uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

// A regular file with `bytes`, opened as the input.
inline void open_input(const std::vector<uint8_t>& bytes) {
  int fd = memfd_create("input", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  char name[32];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  FUZZ_CHECK(sender::open_input(name));
  close(fd);
}
