// SPDX-License-Identifier: MIT
// Throughput of ZMODEM data subpackets over a pseudo-terminal pair: random
// data sent with zsdata in 1024-byte subpackets and read back with zrdata,
// as a ratio to plain 1024-byte block writes and reads of the same data
// through the same pair in the same run.
//
//   frame_throughput [--benchmark_...]
// The sending side runs in a forked child (the frame layer's state is
// process-wide, so each side needs its own process); the child drives the
// master end of the pair through the real line layer, the parent reads the
// slave as its port.  Counters, per benchmark:
//   frame_MiBps, plain_MiBps, ratio (frame / plain, payload bytes)
//   send_cpu_ms_per_MiB, recv_cpu_ms_per_MiB: CPU time (user + system) of
//   each side per MiB of payload, subpackets; plain_send_/plain_recv_ the
//   same for the plain blocks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_pty.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "line/line.h"
#include "line/state.h"
#include "tools/child_process.h"

namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kBlocks = 8 * 1024;  // 8 MiB per measurement
constexpr double kMiB = 1024.0 * 1024.0;

double cpu_seconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

const std::vector<uint8_t>& payload() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kBlock * kBlocks);
    std::mt19937 random(2024);
    for (uint8_t& b : d) b = static_cast<uint8_t>(random());
    return d;
  }();
  return data;
}

void write_fully(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      struct pollfd pf = {fd, POLLOUT, 0};
      poll(&pf, 1, 100);
    } else if (w < 0 && errno != EINTR) {
      return;
    }
  }
}

// The sending side, in the child: returns its CPU seconds.
double send_side(int master, bool framed, int crc32) {
  const std::vector<uint8_t>& data = payload();
  double cpu = cpu_seconds();
  if (framed) {
    reset_line_buffers();
    reset_frame_state();
    PortHandle = PortOutput = master;
    SendCrc32 = crc32;
    store_position(0);
    zsbhdr(ZDATA, OutHeader);
    for (std::size_t i = 0; i < kBlocks; ++i) zsdata(data.data() + i * kBlock, kBlock, ZCRCG);
    flush_output();
  } else {
    for (std::size_t i = 0; i < kBlocks; ++i) write_fully(master, data.data() + i * kBlock, kBlock);
  }
  return cpu_seconds() - cpu;
}

// The receiving side, in the parent, on the port: false if the data did not
// arrive whole.
bool receive_side(bool framed) {
  if (framed) {
    if (zgethdr(InHeader, 0) != ZDATA) return false;
    uint8_t buffer[kBlock + 1];
    for (std::size_t i = 0; i < kBlocks; ++i) {
      if (zrdata(buffer, kBlock) != GOT_ZCRCG || ReceivedLength != static_cast<int>(kBlock)) return false;
    }
    return true;
  }
  std::vector<uint8_t> buffer(kBlock);
  std::size_t left = kBlock * kBlocks;
  while (left > 0) {
    struct pollfd pf = {PortHandle, POLLIN, 0};
    if (poll(&pf, 1, 1000) <= 0) return false;
    ssize_t n = read(PortHandle, buffer.data(), left < kBlock ? left : kBlock);
    if (n > 0) left -= static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
  return true;
}

struct Measure {
  double wall = 0, send_cpu = 0, recv_cpu = 0;
  bool ok = false;
};

Measure measure(const Pair& p, bool framed, int crc32) {
  int report[2];
  if (pipe(report) != 0) return {};
  Measure m;
  double start = wall_now();
  child_process::Start how;
  how.in.keep = how.out.keep = how.err.keep = true;
  how.new_session = false;
  how.body = [&] {
    close(report[0]);
    double cpu = send_side(p.master, framed, crc32);
    ssize_t ignored = write(report[1], &cpu, sizeof cpu);
    (void)ignored;
    return 0;
  };
  child_process::Child child = child_process::start(how);
  close(report[1]);
  double cpu = cpu_seconds();
  m.ok = receive_side(framed);
  m.recv_cpu = cpu_seconds() - cpu;
  m.wall = wall_now() - start;
  if (read(report[0], &m.send_cpu, sizeof m.send_cpu) != sizeof m.send_cpu) m.ok = false;
  close(report[0]);
  (void)child_process::wait(child);
  return m;
}

void BM_Subpackets(benchmark::State& state) {
  const int crc32 = static_cast<int>(state.range(0));
  (void)payload();
  reset_line_state();
  reset_frame_state();
  Pair p = open_pair();
  PortDevice = p.path.c_str();
  Verbose = 0;
  if (open_line() != OK) {
    state.SkipWithError("the pseudo-terminal did not open as a line");
    return;
  }
  ReadTimeout = 10;
  Measure frame_total, plain_total;
  for (auto _ : state) {
    Measure plain = measure(p, false, crc32);
    Measure frame = measure(p, true, crc32);
    if (!plain.ok || !frame.ok) {
      state.SkipWithError("data did not arrive whole");
      break;
    }
    plain_total.wall += plain.wall;
    plain_total.send_cpu += plain.send_cpu;
    plain_total.recv_cpu += plain.recv_cpu;
    frame_total.wall += frame.wall;
    frame_total.send_cpu += frame.send_cpu;
    frame_total.recv_cpu += frame.recv_cpu;
    state.SetIterationTime(frame.wall);
  }
  close_line();
  close(p.slave_keep);
  close(p.master);
  const double mib = static_cast<double>(kBlock * kBlocks) / kMiB * static_cast<double>(state.iterations());
  if (mib == 0 || frame_total.wall == 0) return;
  state.counters["frame_MiBps"] = mib / frame_total.wall;
  state.counters["plain_MiBps"] = mib / plain_total.wall;
  state.counters["ratio"] = plain_total.wall / frame_total.wall;
  state.counters["send_cpu_ms_per_MiB"] = frame_total.send_cpu * 1e3 / mib;
  state.counters["recv_cpu_ms_per_MiB"] = frame_total.recv_cpu * 1e3 / mib;
  state.counters["plain_send_cpu_ms_per_MiB"] = plain_total.send_cpu * 1e3 / mib;
  state.counters["plain_recv_cpu_ms_per_MiB"] = plain_total.recv_cpu * 1e3 / mib;
  state.SetBytesProcessed(static_cast<int64_t>(kBlock * kBlocks) * state.iterations());
}

// Argument: 1 for CRC-32 (the usual case), 0 for CRC-16.
BENCHMARK(BM_Subpackets)
    ->ArgName("crc32")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
