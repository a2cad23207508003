// SPDX-License-Identifier: MIT
// Throughput of the line layer over a pseudo-terminal pair, as a ratio to
// plain block writes and reads through the same pair in the same run.
//
//   line_throughput [--benchmark_...]
// Counters: line_MBps, plain_MBps and ratio (line / plain) per direction.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pty.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// 8 << 20 is 8388608 bytes; both ends of a measurement count down from this same figure, so
// neither needs an end marker.
constexpr std::size_t kVolume = 8 << 20;  // bytes per measurement
constexpr std::size_t kBlock = 4096;

// Each read is capped at what is still due, so bytes beyond count stay in the descriptor.
// Interrupted and would-block reads are retried at once; other errors end the loop early.
void drain(int fd, std::size_t count) {
  std::vector<uint8_t> buf(kBlock);
  while (count > 0) {
    ssize_t n = read(fd, buf.data(), buf.size() < count ? buf.size() : count);
    if (n > 0) count -= static_cast<std::size_t>(n);
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

void fill(int fd, std::size_t count) {
  std::vector<uint8_t> buf(kBlock, 0x55);
  while (count > 0) {
    ssize_t n = write(fd, buf.data(), buf.size() < count ? buf.size() : count);
    if (n > 0) count -= static_cast<std::size_t>(n);
    // The descriptor has no room, so wait up to 100 ms for some. The result of poll is not needed,
    // since the next write decides.
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

// Seconds to write kVolume bytes to the slave, plainly or through send_byte.
double time_send(const Pair& p, bool through_line) {
  // The reader must run alongside the writer: a pseudo-terminal buffers far less than kVolume, and
  // the writer would stall once it was full.
  std::thread reader(drain, p.master, kVolume);
  double start = wall_now();
  if (through_line) {
    for (std::size_t i = 0; i < kVolume; ++i) send_byte(static_cast<int>(i));
    // Bytes still buffered must go out before the join, because drain waits for the full count.
    flush_output();
  } else {
    fill(PortHandle, kVolume);
  }
  // Joining before the clock is read makes the time include the arrival of the last byte at the
  // master.
  reader.join();
  return wall_now() - start;
}

double time_receive(const Pair& p, bool through_line) {
  std::thread writer(fill, p.master, kVolume);
  double start = wall_now();
  if (through_line) {
    for (std::size_t i = 0; i < kVolume; ++i) {
      if (read_byte(10) == TIMEOUT) break;
    }
  } else {
    drain(PortHandle, kVolume);
  }
  writer.join();
  return wall_now() - start;
}

void run(benchmark::State& state, double (*measure)(const Pair&, bool)) {
  reset_line_state();
  Pair p = open_pair();
  PortDevice = p.path.c_str();
  if (open_line() != OK) {
    state.SkipWithError("the pseudo-terminal did not open as a line");
    return;
  }
  double line_total = 0, plain_total = 0;
  for (auto _ : state) {
    // Plain and line runs alternate within an iteration, so a change in machine load tends to
    // affect both totals.
    double plain = measure(p, false);
    double line = measure(p, true);
    plain_total += plain;
    line_total += line;
    state.SetIterationTime(line);
  }
  close_line();
  close(p.slave_keep);
  close(p.master);
  double mb = static_cast<double>(kVolume) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["line_MBps"] = mb / line_total;
  state.counters["plain_MBps"] = mb / plain_total;
  state.counters["ratio"] = plain_total / line_total;
  state.SetBytesProcessed(static_cast<int64_t>(kVolume) * state.iterations());
}

void BM_SendByte(benchmark::State& state) { run(state, time_send); }
void BM_ReadByte(benchmark::State& state) { run(state, time_receive); }

// Manual time makes the benchmark report only the line run passed to SetIterationTime, leaving out
// the plain run.
BENCHMARK(BM_SendByte)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadByte)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
