// SPDX-License-Identifier: MIT
// A real pseudo-terminal pair for tests: the code under test opens the slave
// by its path, the test plays the far end on the master.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PtyPair {
  int master = -1;
  int slave_keep = -1;  // held open so the pair survives the program closing its end
  std::string slave_path;
};

// Opens a pair with the slave in raw mode.  Fails the calling test on error.
PtyPair open_pty_pair();
void close_pty_pair(PtyPair& pair);
// Opens a terminal device by its path, in raw mode (as a far program would
// use it).  Fails the calling test on error.
int open_raw(const std::string& path);

// Writes all bytes to `fd`.
void write_all(int fd, const void* data, std::size_t size);
inline void write_all(int fd, const std::vector<uint8_t>& bytes) { write_all(fd, bytes.data(), bytes.size()); }
// Reads until `count` bytes came or `timeout_ms` passed since the last byte.
std::vector<uint8_t> read_bytes(int fd, std::size_t count, int timeout_ms);
// Reads whatever arrives until the line has been quiet for `quiet_ms`.
std::vector<uint8_t> read_until_quiet(int fd, int quiet_ms);
