// SPDX-License-Identifier: MIT
#include "tests/support/handed_line.h"

#include "tools/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Builds a terminal, pipe pair or socket pair, hands one side to a started program as its standard
// input and output, and keeps the other for the test. With a relay, a background thread carries
// bytes between the test's side and a second pseudo-terminal and records what the program wrote;
// it shares the stop flag and the mutex-guarded record with the caller. state_of and start_helper
// use the line's descriptors, so both must come before close_handed_line.
void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One direction of the relay: what was read and is still to be written.
struct Leg {
  int from, to;
  std::vector<uint8_t> pending;
  bool record;
};

// Each leg holds at most one read, up to 4096 bytes: it polls its source while pending is empty
// and its target until pending is written out. A slow reader thus holds back the writer instead of
// bytes piling up in the leg.
void run_relay(HandedLine* line) {
  Leg legs[2] = {{line->near_in, line->far.master, {}, true}, {line->far.master, line->near_out, {}, false}};
  while (!line->stop.load()) {
    struct pollfd p[2];
    for (int i = 0; i < 2; ++i) {
      p[i] = {legs[i].pending.empty() ? legs[i].from : legs[i].to,
              static_cast<short>(legs[i].pending.empty() ? POLLIN : POLLOUT), 0};
    }
    // The 20 ms limit makes an idle relay look at the stop flag again.
    if (poll(p, 2, 20) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      Leg& leg = legs[i];
      if (leg.pending.empty() && (p[i].revents & POLLIN)) {
        uint8_t buf[4096];
        ssize_t n = read(leg.from, buf, sizeof buf);
        if (n > 0) {
          leg.pending.assign(buf, buf + n);
          if (leg.record) {
            // written_by_helper copies this vector from another thread while the relay runs.
            std::lock_guard<std::mutex> lock(line->mutex);
            line->written.insert(line->written.end(), buf, buf + n);
          }
        }
      } else if (!leg.pending.empty() && (p[i].revents & POLLOUT)) {
        ssize_t n = write(leg.to, leg.pending.data(), leg.pending.size());
        // A short write keeps the rest: if 1000 of 4096 bytes go out, 3096 stay pending and the
        // leg polls for POLLOUT again.
        if (n > 0) leg.pending.erase(leg.pending.begin(), leg.pending.begin() + n);
      }
      // A hung-up end with nothing to read: the next poll waits again.
      if ((p[i].revents & (POLLHUP | POLLERR)) && !(p[i].revents & (POLLIN | POLLOUT))) {
        // poll reports a hang-up at once, whatever was asked for, so without this pause the loop
        // would spin.
        struct timespec ts = {0, 20 * 1000000L};
        nanosleep(&ts, nullptr);
      }
    }
  }
}

}  // namespace

const char* kind_name(LineKind kind) {
  switch (kind) {
    case LineKind::Pty: return "terminal";
    case LineKind::Pipes: return "pipe pair";
    case LineKind::Socket: return "socket pair";
  }
  return "?";
}

std::unique_ptr<HandedLine> open_handed_line(LineKind kind, bool relay) {
  auto line = std::make_unique<HandedLine>();
  line->kind = kind;
  switch (kind) {
    case LineKind::Pty: {
      line->terminal = open_pty_pair();
      // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
      line->helper_in = line->helper_out = open(line->terminal.slave_path.c_str(), O_RDWR | O_NOCTTY);
      EXPECT_GE(line->helper_in, 0);
      line->near_in = line->near_out = line->terminal.master;
      break;
    }
    case LineKind::Pipes: {
      int to_helper[2], from_helper[2];
      EXPECT_EQ(pipe(to_helper), 0);
      EXPECT_EQ(pipe(from_helper), 0);
      line->helper_in = to_helper[0];
      line->near_out = to_helper[1];
      line->near_in = from_helper[0];
      line->helper_out = from_helper[1];
      break;
    }
    case LineKind::Socket: {
      int pair[2];
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
      line->near_in = line->near_out = pair[0];
      line->helper_in = line->helper_out = pair[1];
      break;
    }
  }
  // The test's own side: never the program's open files, so this changes
  // nothing the program sees.
  set_nonblocking(line->near_in);
  set_nonblocking(line->near_out);
  if (relay) {
    line->far = open_pty_pair();
    // Must precede the thread's start: a blocking write to a full terminal would keep the relay
    // from seeing the stop flag.
    set_nonblocking(line->far.master);
    line->relay = std::thread(run_relay, line.get());
  }
  return line;
}

void close_handed_line(HandedLine& line) {
  line.stop.store(true);
  // The relay has to end before anything is closed, or it could poll descriptors that are closed
  // or already reused; without a relay the thread is not joinable.
  if (line.relay.joinable()) line.relay.join();
  close_pty_pair(line.far);
  if (line.kind == LineKind::Pty) {
    close(line.helper_in);
    close_pty_pair(line.terminal);
  } else if (line.kind == LineKind::Pipes) {
    for (int fd : {line.helper_in, line.helper_out, line.near_in, line.near_out}) close(fd);
  } else {
    close(line.helper_in);
    close(line.near_in);
  }
  line.helper_in = line.helper_out = line.near_in = line.near_out = -1;
}

std::vector<uint8_t> written_by_helper(HandedLine& line) {
  std::lock_guard<std::mutex> lock(line.mutex);
  return line.written;
}

Program start_helper(const std::string& path, const std::vector<std::string>& args, const HandedLine& line,
                     const std::string& cwd, const HelperStart& how) {
  Program program;
  std::string base = make_temp_dir() + "/helper";
  program.out_path = base + ".out";  // stays empty: standard output is the line
  program.err_path = base + ".err";
  write_file(program.out_path, "");
  child_process::Start start;
  start.argv.push_back(how.argv0 == nullptr ? path : how.argv0);
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.path = path;
  start.cwd = cwd;
  start.in.fd = how.no_input ? -1 : line.helper_in;
  start.out.fd = line.helper_out;
  if (how.error_on_line) {
    start.err.fd = line.helper_out;
  } else {
    start.err.path = program.err_path;
  }
  start.close_others = true;
  if (how.env != nullptr) start.env.push_back(how.env);
  if (how.no_input) start.prepare = [] { return close(0) == 0; };
  program.pid = child_process::start(start).pid;
  return program;
}

LineState state_of(const HandedLine& line) {
  LineState state;
  // File status flags belong to the open file, which the program shares through its inherited
  // descriptors, so the test's own copies show what the program left behind.
  state.in_flags = fcntl(line.helper_in, F_GETFL);
  state.out_flags = fcntl(line.helper_out, F_GETFL);
  struct termios t;
  if (isatty(line.helper_in) && tcgetattr(line.helper_in, &t) == 0) {
    state.terminal = true;
    char text[512];
    int n = std::snprintf(text, sizeof text, "iflag %lx oflag %lx cflag %lx lflag %lx speed %lx/%lx cc",
                          static_cast<unsigned long>(t.c_iflag), static_cast<unsigned long>(t.c_oflag),
                          static_cast<unsigned long>(t.c_cflag), static_cast<unsigned long>(t.c_lflag),
                          static_cast<unsigned long>(cfgetispeed(&t)), static_cast<unsigned long>(cfgetospeed(&t)));
    for (cc_t c : t.c_cc) {
      // snprintf returns the length it wanted, which can exceed the buffer; the check on n stops
      // the appending before sizeof text - n could wrap around.
      if (n > 0 && n < static_cast<int>(sizeof text)) n += std::snprintf(text + n, sizeof text - n, " %x", c);
    }
    state.settings = text;
  }
  return state;
}

void set_cooked(int fd) {
  struct termios t;
  // A failed ASSERT_EQ only returns from this function; the caller carries on.
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  t.c_iflag |= ICRNL | IXON | IXOFF;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}
