// SPDX-License-Identifier: MIT
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

// Makes raw pseudo-terminal pairs and moves bytes over them. The master has to be granted and
// unlocked before the slave can be opened, and the raw mode is set through the slave descriptor
// that the pair then keeps until close_pty_pair(). Reading is one loop over poll:
// read_until_quiet() is read_bytes() with a count too large to reach, so that only silence, a
// hangup or an error ends it.
PtyPair open_pty_pair() {
  PtyPair pair;
  pair.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(pair.master, 0);
  EXPECT_EQ(grantpt(pair.master), 0);
  EXPECT_EQ(unlockpt(pair.master), 0);
  pair.slave_path = ptsname(pair.master);
  pair.slave_keep = open(pair.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(pair.slave_keep, 0);
  struct termios tio;
  tcgetattr(pair.slave_keep, &tio);
  cfmakeraw(&tio);
  tcsetattr(pair.slave_keep, TCSANOW, &tio);
  return pair;
}

void close_pty_pair(PtyPair& pair) {
  if (pair.slave_keep >= 0) close(pair.slave_keep);
  if (pair.master >= 0) close(pair.master);
  // With both at -1, a second call on the same pair closes nothing.
  pair.slave_keep = pair.master = -1;
}

int open_raw(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0) << path;
  struct termios t;
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Comes up only on a non-blocking descriptor. The poll's result is not looked at, since the
    // write is tried again either way.
    if (n < 0 && errno == EAGAIN) {
      struct pollfd pf = {fd, POLLOUT, 0};
      poll(&pf, 1, 100);
      continue;
    }
    ASSERT_GT(n, 0) << "write failed: " << errno;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::vector<uint8_t> read_bytes(int fd, std::size_t count, int timeout_ms) {
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  while (out.size() < count) {
    struct pollfd pf = {fd, POLLIN, 0};
    int r = poll(&pf, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    // POLLIN is what counts, so bytes still queued when the other end hangs up are read first; a
    // hangup alone ends the loop with what has come so far.
    if (r <= 0 || !(pf.revents & POLLIN)) break;
    // Bytes past `count` stay queued for the next call: for 5000, a full first read takes 4096 and
    // the next asks for 904.
    std::size_t want = count - out.size();
    ssize_t n = read(fd, buf, want < sizeof buf ? want : sizeof buf);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

std::vector<uint8_t> read_until_quiet(int fd, int quiet_ms) {
  return read_bytes(fd, static_cast<std::size_t>(-1) / 2, quiet_ms);
}
