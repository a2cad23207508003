// SPDX-License-Identifier: MIT
// The POSIX termios form of the serial port driver.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line/limits.h"
#include "line/port.h"
#include "line/port_posix_common.h"
#include "line/port_rate.h"
#include "line/state.h"

namespace {

using port_posix::bounded_drain;
using port_posix::kCommsError;
using port_posix::print_rc;
using port_posix::retry_eintr;

// The settings found at open, put back on every way out.
int SavedFd = -1;
struct termios SavedSettings;
bool RestoreRegistered = false;
int ConfigurationCalls = 0;

void setting_failed(int err) {
  print_rc("DosDevIoCtl", err);
  port_report_error(kCommsError);
}

long long now_ms() { return port_clock_ms(); }

// While the interrupt is routed, SIGINT is blocked everywhere but in the
// waits below, whose ppoll lets it in with this mask: an interrupt that came
// before a wait is delivered as the wait starts and ends it at once, one that
// comes during a wait ends it, and no mask is changed around each wait.
sigset_t WaitMask;
bool WaitMaskSet = false;

// Waits up to the deadline for `p`'s events (none at all: just the time).
// Returns poll's result; -1 with EINTR when a signal ended the wait.
int wait_for(struct pollfd* p, nfds_t count, long long deadline) {
  long long left = deadline - now_ms();
  if (left < 0) left = 0;
  if (InterruptRouted == 0 || !WaitMaskSet) {
    if (count == 0) {
      port_sleep_ms(left);
      return 0;
    }
    return poll(p, count, static_cast<int>(left));
  }
  if (InterruptPending != 0) {
    errno = EINTR;
    return -1;
  }
  struct timespec ts = {static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
  return ppoll(count == 0 ? nullptr : p, count, &ts, &WaitMask);
}

// The rest of the time-out passes; an interrupt ends it early.
void wait_out(long long deadline) {
  while (now_ms() < deadline && InterruptPending == 0) (void)wait_for(nullptr, 0, deadline);
}

// What a read or write of a line whose far end went away fails with: a
// pseudo-terminal's or an unplugged device's EIO (and ENXIO, ENODEV), a
// closed pipe's or socket's EPIPE, a reset connection.
bool far_end_gone(int err) {
  return err == EIO || err == ENXIO || err == ENODEV || err == EPIPE || err == ECONNRESET || err == ENOTCONN;
}

std::size_t line_lost() {
  LineLost = true;
  return 0;
}

bool PipeHeld = false;           // SIGPIPE blocked while a handed-over line is open (port_hold_broken_pipe)
bool PipeBlockedBefore = false;  // it was blocked already when the line was taken

// SIGPIPE alone, as a set.
sigset_t broken_pipe_signal() {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  return pipe_signal;
}

// While a handed-over line is open SIGPIPE is held back (port_hold_broken_pipe),
// so a write whose far end has closed only fails (EPIPE) and the line is
// lost; the signal that write left pending is taken away here.
ssize_t write_to_line(int fd, const uint8_t* buffer, std::size_t size) {
  ssize_t n = retry_eintr([&] { return write(fd, buffer, size); });
  if (n < 0 && errno == EPIPE && PipeHeld && !PipeBlockedBefore) {
    int err = errno;
    sigset_t pipe_signal = broken_pipe_signal();
    struct timespec none = {0, 0};
    (void)sigtimedwait(&pipe_signal, nullptr, &none);
    errno = err;
  }
  return n;
}

// The exclusive hold is part of what is put back: it outlives this process
// while anything else (a cable, a getty) keeps the device open.
void release_exclusive(int fd) { (void)ioctl(fd, TIOCNXCL); }

void restore_saved() {
  if (SavedFd < 0) return;
  bounded_drain(SavedFd);
  tcsetattr(SavedFd, TCSANOW, &SavedSettings);
  release_exclusive(SavedFd);
}

void restore_at_exit() { restore_saved(); }

bool no_modem_lines(int err) { return err == ENOTTY || err == EINVAL; }

void set_dtr(int fd, bool on) {
  ++ConfigurationCalls;
  int bits = TIOCM_DTR;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !no_modem_lines(errno)) setting_failed(errno);
}

speed_t classic_speed(uint32_t rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
  }
}

constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL;

}  // namespace

void port_report_error(const char* format, ...) {
  if (PortError.flag) return;
  std::snprintf(PortError.message, sizeof PortError.message, "%s", format);
  va_list args;
  va_start(args, format);
  std::vsnprintf(PortError.text, sizeof PortError.text, format, args);
  va_end(args);
  PortError.flag = 1;
}

int port_open(int* handle, const char* device, uint32_t bit_rate) {
  char name[line_limits::kDeviceName];
  int err = 0;
  int fd = -1;
  if (std::strlen(device) >= sizeof name) {
    err = ENAMETOOLONG;
  } else {
    std::memcpy(name, device, std::strlen(device) + 1);
    fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) err = errno;
  }
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      err = errno;
    } else if (!S_ISCHR(st.st_mode) || !isatty(fd)) {
      err = ENOTTY;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno;
    } else if (ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
      err = errno;
    } else if (tcgetattr(fd, &SavedSettings) != 0) {
      err = errno;
      // The hold outlives this descriptor while anything else has the
      // device open.
      release_exclusive(fd);
    }
    if (err != 0) close(fd);
  }
  if (err != 0) {
    port_report_error(kCommsError);
    print_rc("DosOpen", err);
    return err;
  }
  *handle = fd;
  SavedFd = fd;
  if (!RestoreRegistered) {
    RestoreRegistered = true;
    std::atexit(restore_at_exit);
  }
  port_set_bit_rate(fd, bit_rate);
  if (!PortError.flag) port_set_line_control(fd, 0, 8, 1);
  if (!PortError.flag) port_raise_dtr(fd);
  return 0;
}

void port_set_bit_rate(int handle, uint32_t bit_rate) {
  ++ConfigurationCalls;
  struct termios tio;
  if (tcgetattr(handle, &tio) != 0) return setting_failed(errno);
  if (bit_rate == 0) return setting_failed(EINVAL);  // B0 would hang the line up
  speed_t speed = classic_speed(bit_rate);
  if (speed != B0) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(handle, TCSANOW, &tio) != 0) return setting_failed(errno);
    struct termios back;
    if (tcgetattr(handle, &back) != 0) return setting_failed(errno);
    if (cfgetospeed(&back) != speed || cfgetispeed(&back) != speed) return setting_failed(EINVAL);
    return;
  }
  int err = port_set_custom_rate(handle, bit_rate);
  if (err != 0) return setting_failed(err);
  if (port_get_custom_rate(handle) != bit_rate) return setting_failed(EINVAL);
}

void port_set_line_control(int handle, int parity, int data_bits, int stop_bits) {
  ++ConfigurationCalls;
  struct termios tio;
  if (tcgetattr(handle, &tio) != 0) return setting_failed(errno);
  // Every flag is set explicitly: the raw-mode helper leaves IXOFF, IXANY,
  // CSTOPB, CRTSCTS and HUPCL as they were and sets neither CLOCAL nor CREAD.
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag &= ~kFrameBits;
  switch (data_bits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
  }
  if (parity == 1) tio.c_cflag |= PARENB | PARODD;
  if (parity == 2) tio.c_cflag |= PARENB;
  if (stop_bits != 1) tio.c_cflag |= CSTOPB;
  tio.c_cflag |= CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(handle, TCSANOW, &tio) != 0) return setting_failed(errno);
  // tcsetattr succeeds when any one change took: read the settings back.
  struct termios back;
  if (tcgetattr(handle, &back) != 0) return setting_failed(errno);
  if (back.c_iflag != tio.c_iflag || back.c_oflag != tio.c_oflag || back.c_lflag != tio.c_lflag ||
      (back.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) !=
          (tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS))) {
    return setting_failed(EINVAL);
  }
}

void port_raise_dtr(int handle) { set_dtr(handle, true); }
void port_drop_dtr(int handle) { set_dtr(handle, false); }

std::size_t port_read(int handle, uint8_t* buffer, std::size_t size, int timeout_ms) {
  long long deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  if (LineLost) return 0;
  if (handle < 0) {
    print_rc("DosDevIOCtl", EBADF);
    wait_out(deadline);
    return 0;
  }
  // While data flows it is there already: one read takes it, without the
  // wait's call before it.  (While the interrupt is routed the wait comes
  // first: it lets the interrupt in.)
  if (InterruptRouted == 0) {
    ssize_t n = retry_eintr([&] { return read(handle, buffer, size); });
    if (n > 0) return static_cast<std::size_t>(n);
    // 0 here is no end of file on a terminal, whose raw reads return 0 when
    // nothing is waiting: the wait below tells an end apart.
    if (n < 0 && far_end_gone(errno)) return line_lost();
  }
  for (;;) {
    struct pollfd p = {handle, POLLIN, 0};
    int r = wait_for(&p, 1, deadline);
    if (r < 0 && errno == EINTR) {
      if (InterruptPending != 0) return 0;
      continue;
    }
    if (r < 0) {
      print_rc("DosDevIOCtl", errno);
      wait_out(deadline);
      return 0;
    }
    if (r > 0) {
      if (p.revents & POLLIN) {
        ssize_t n = retry_eintr([&] { return read(handle, buffer, size); });
        if (n > 0) return static_cast<std::size_t>(n);
        // Readable, and nothing read: the end of file of a pipe or socket
        // whose far end closed, or a terminal that was hung up.  Input sent
        // before it has been read already.
        if (n == 0 || far_end_gone(errno)) return line_lost();
        if (errno != EAGAIN) {
          print_rc("DosRead", errno);
          wait_out(deadline);
          return 0;
        }
      } else {
        // Hung up or failed with nothing left to read: the device will not
        // become readable again.
        return line_lost();
      }
    }
    if (now_ms() >= deadline) return 0;
  }
}

void port_hold_broken_pipe(bool hold) {
  if (hold == PipeHeld) return;
  sigset_t pipe_signal = broken_pipe_signal();
  if (hold) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    PipeBlockedBefore = sigismember(&before, SIGPIPE) == 1;
  } else if (!PipeBlockedBefore) {
    pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
  }
  PipeHeld = hold;
}

void port_write(int handle, const uint8_t* buffer, std::size_t size) {
  (void)port_write_watching(handle, buffer, size, -1);
}

std::size_t port_write_watching(int handle, const uint8_t* buffer, std::size_t size, int input) {
  std::size_t done = 0;
  long long stall_since = now_ms();
  while (done < size) {
    // An interrupt abandons what is still to go: the frame it belongs to is
    // given up.
    if (InterruptPending != 0) return done;
    if (LineLost) return done;
    ssize_t n = handle < 0 ? (errno = EBADF, -1) : write_to_line(handle, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      stall_since = now_ms();
      continue;
    }
    int err = n == 0 ? EAGAIN : errno;
    if (far_end_gone(err)) {
      (void)line_lost();
      return done;
    }
    if (err == EAGAIN && now_ms() - stall_since < line_limits::kWriteStallMs) {
      struct pollfd p[2] = {{handle, POLLOUT, 0}, {input, POLLIN, 0}};
      int r = wait_for(p, input >= 0 ? 2 : 1, now_ms() + line_limits::kWritePollMs);
      if (r > 0 && input >= 0 && (p[1].revents & POLLIN) != 0) return done;
      continue;
    }
    print_rc("DosWrite", err);
    port_report_error(kCommsError);
    return done;
  }
  return done;
}

void port_close(int handle) {
  if (handle >= 0) bounded_drain(handle);
  port_drop_dtr(handle);
  if (handle >= 0 && handle == SavedFd) {
    tcsetattr(handle, TCSANOW, &SavedSettings);
    SavedFd = -1;
  }
  if (handle >= 0) release_exclusive(handle);
  // Not restarted on EINTR: the descriptor is gone either way.
  if (handle >= 0 && close(handle) != 0 && errno != EINTR) {
    print_rc("DosClose", errno);
    port_report_error(kCommsError);
  }
}

void port_drain_input(int handle, int quiet_ms, int limit_ms) {
  if (handle < 0) return;
  const long long end = now_ms() + limit_ms;
  uint8_t buffer[line_limits::kInputBuffer];
  while (!LineLost) {
    long long now = now_ms();
    if (now >= end) return;
    long long wait = end - now < quiet_ms ? end - now : quiet_ms;
    struct pollfd p = {handle, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(wait));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;                     // quiet for the wait (or a failure: nothing more to read)
    if ((p.revents & POLLIN) == 0) return;  // hung up
    ssize_t n = read(handle, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

void port_write_from_signal(int handle, const uint8_t* buffer, std::size_t size) {
  std::size_t done = 0;
  int idle = 0;
  while (done < size && handle >= 0 && !LineLost && idle < line_limits::kSignalWriteSteps) {
    ssize_t n = retry_eintr([&] { return write(handle, buffer + done, size - done); });
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) return;
    port_sleep_ms(line_limits::kSignalWriteStepMs);
    ++idle;
  }
}

void port_sleep_ms(long long ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  (void)retry_eintr([&] { return nanosleep(&ts, &ts); });
}

// tcflush fails with ENOTTY on a pipe or a socket, whose buffers cannot be
// emptied from this end: what they hold still goes.
void port_drop_output(int handle) {
  if (handle >= 0) (void)tcflush(handle, TCOFLUSH);
}

void port_route_interrupt(bool routed) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  if (routed) {
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &interrupt, &before);
    sigdelset(&before, SIGINT);
    WaitMask = before;
    WaitMaskSet = true;
  } else {
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  }
}

void port_let_interrupt_in() {
  if (InterruptRouted == 0 || !WaitMaskSet || InterruptPending != 0) return;
  struct timespec none = {0, 0};
  (void)ppoll(nullptr, 0, &none, &WaitMask);
}

void port_restore_from_signal() {
  restore_saved();
  port_stdio_restore();
}

int port_configuration_calls() { return ConfigurationCalls; }
