// SPDX-License-Identifier: MIT
// The line handed over on the standard descriptors (helper mode), and the
// standard descriptors kept off the line in every mode.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "line/port.h"
#include "line/port_posix_common.h"
#include "line/port_rate.h"

namespace {

using port_posix::bounded_drain;
using port_posix::kCommsError;
using port_posix::print_rc;

// One direction of the handed-over line, and what is put back on it.
struct HandedEnd {
  int fd = -1;              // our duplicate; -1 when not taken or closed
  int flags = -1;           // file status flags found (O_NONBLOCK); -1 when not changed
  bool terminal = false;    // its terminal settings were saved and changed
  bool drains = false;      // a terminal: output is waited for before its settings change back
  struct termios settings;  // the settings found
};

HandedEnd In, Out;
bool Taken = false;
int TakeError = 0;
bool RestoreRegistered = false;

constexpr tcflag_t kRawInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
constexpr tcflag_t kRawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// The same terminal (by device number, whichever path reached it), or the
// same pipe, socket or file.
bool same_file(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Points `fd` at the null device; closes it when there is none, so that
// nothing written there can reach the line.
void point_at_null(int fd) {
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd < 0) {
    close(fd);
    return;
  }
  if (null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
}

// Standard error that is `line`, then standard output that is: neither
// writes there afterwards.
void shield_from(const struct stat& line) {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) == 0 && same_file(st, line)) point_at_null(STDERR_FILENO);
  if (fstat(STDOUT_FILENO, &st) == 0 && same_file(st, line) && dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    point_at_null(STDOUT_FILENO);
  }
}

// Raw as a protocol needs it: every byte value passes both ways unchanged and
// unseen, and a read returns what has come.  The control flags (bit rate,
// character frame, hardware flow control, modem control) are not touched.
void make_raw(struct termios* tio) {
  tio->c_iflag &= ~kRawInput;
  tio->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio->c_lflag &= ~kRawLocal;
  tio->c_cc[VMIN] = 0;
  tio->c_cc[VTIME] = 0;
}

// Saves and changes one end: its flags, and its settings when it is a
// terminal that `other` has not already set.  0 or an errno.
int configure(HandedEnd* end, const HandedEnd* other) {
  int flags = fcntl(end->fd, F_GETFL);
  if (flags < 0) return errno;
  end->flags = flags;
  if (fcntl(end->fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  if (!isatty(end->fd)) return 0;
  end->drains = true;
  if (other != nullptr && other->terminal) {
    struct stat a, b;
    if (fstat(end->fd, &a) == 0 && fstat(other->fd, &b) == 0 && same_file(a, b)) return 0;
  }
  if (tcgetattr(end->fd, &end->settings) != 0) return errno;
  end->terminal = true;
  struct termios raw = end->settings;
  make_raw(&raw);
  if (tcsetattr(end->fd, TCSANOW, &raw) != 0) return errno;
  // tcsetattr succeeds when any one change took: read the settings back.
  struct termios back;
  if (tcgetattr(end->fd, &back) != 0) return errno;
  if ((back.c_iflag & kRawInput) != 0 || (back.c_oflag & OPOST) != 0 || (back.c_lflag & kRawLocal) != 0) {
    return EINVAL;
  }
  return 0;
}

void restore_end(HandedEnd* end) {
  if (end->fd < 0) return;
  if (end->terminal) {
    tcsetattr(end->fd, TCSANOW, &end->settings);
    end->terminal = false;
  }
  if (end->flags >= 0) {
    fcntl(end->fd, F_SETFL, end->flags);
    end->flags = -1;
  }
}

void restore_at_exit() { port_stdio_restore(); }

}  // namespace

void port_stdio_restore() {
  // What was queued for a terminal goes out before its settings change back.
  if (Out.fd >= 0 && Out.drains) bounded_drain(Out.fd);
  restore_end(&Out);
  restore_end(&In);
}

int port_take_stdio() {
  if (Taken) return TakeError;
  Taken = true;
  struct stat in_st, out_st;
  bool have_in = fstat(STDIN_FILENO, &in_st) == 0;
  bool have_out = fstat(STDOUT_FILENO, &out_st) == 0;
  if (have_in) In.fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (have_out) Out.fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (!have_in || !have_out) {
    TakeError = EBADF;
  } else if (In.fd < 0 || Out.fd < 0) {
    TakeError = errno;
  }
  struct stat err_st;
  if (fstat(STDERR_FILENO, &err_st) == 0 &&
      ((have_in && same_file(err_st, in_st)) || (have_out && same_file(err_st, out_st)))) {
    point_at_null(STDERR_FILENO);
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) point_at_null(STDOUT_FILENO);
  point_at_null(STDIN_FILENO);
  return TakeError;
}

int port_open_stdio(int* input, int* output, uint32_t* rate) {
  int err = port_take_stdio();
  if (err == 0 && !RestoreRegistered) {
    RestoreRegistered = true;
    std::atexit(restore_at_exit);
  }
  if (err == 0) err = configure(&In, nullptr);
  if (err == 0) err = configure(&Out, &In);
  if (err != 0) {
    port_stdio_restore();
    port_report_error(kCommsError);
    print_rc("DosOpen", err);
    return err;
  }
  *input = In.fd;
  *output = Out.fd;
  port_hold_broken_pipe(true);
  *rate = In.terminal ? port_get_custom_rate(In.fd) : Out.terminal ? port_get_custom_rate(Out.fd) : 0;
  return 0;
}

void port_close_stdio(int input, int output) {
  port_stdio_restore();
  port_hold_broken_pipe(false);
  if (output >= 0 && output == Out.fd) {
    close(Out.fd);
    Out.fd = -1;
  }
  if (input >= 0 && input == In.fd) {
    close(In.fd);
    In.fd = -1;
  }
}

bool port_stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int port_stderr_columns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void port_shield_streams(const char* device) {
  struct stat st;
  if (stat(device, &st) == 0 && S_ISCHR(st.st_mode)) shield_from(st);
}
