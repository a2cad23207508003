// SPDX-License-Identifier: MIT
// YMODEM-1k throughput of the real programs (kj sending, gj receiving) over
// the virtual null-modem (bench/bench_transfer.h measures each run from the
// cable's traces, and sets the cable's pacing).
//
// Paced at 115200 bit/s, 1 Mbit/s and 3 Mbit/s: the data phase's payload
// rate (the first data byte to the last) as a ratio of the line's byte rate,
// against the bound of the block protocol, where every 1024 bytes travel as
// a block of 1029 bytes and then wait for the one-byte ACK (0.994); and the
// median turnaround of each side in microseconds.  Unpaced: MB/s.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_transfer.h"

namespace {

using bench_transfer::Data;
using bench_transfer::kEnd;
using bench_transfer::Run;
using bench_transfer::Side;

Run ymodem(const std::string& data, const std::vector<std::string>& cable, const std::string& bits) {
  std::vector<std::string> rate;
  if (!bits.empty()) rate = {"-B", bits};
  Side kj{{"kj", "-P", kEnd, "-q"}};
  Side gj{{"gj", "-P", kEnd, "-q"}};
  kj.argv.insert(kj.argv.end(), rate.begin(), rate.end());
  gj.argv.insert(gj.argv.end(), rate.begin(), rate.end());
  kj.argv.push_back("payload");
  // The sender waits first, so the clock starts with the receiver's 'C'.
  return bench_transfer::transfer(data, kj, gj, cable, true);
}

void BM_Ymodem1kPaced(benchmark::State& state) {
  const long rate = state.range(0);
  const std::string bits = std::to_string(rate);
  const std::size_t size = static_cast<std::size_t>(rate / 10.0 * bench_transfer::line_seconds()) / 1024 * 1024;
  const std::string data = bench_transfer::make_data(size, Data::Random);
  const std::string first = data.substr(0, 64), last = data.substr(size - 64);
  for (auto _ : state) {
    Run run = ymodem(data, bench_transfer::paced(rate), bits);
    double seconds = bench_transfer::data_phase(run, first, last);
    if (!run.ok || seconds <= 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    const double ratio = static_cast<double>(size - 64) / seconds / (rate / 10.0);
    const double bound = 1024.0 / 1030.0;
    double from = bench_transfer::taken_at(run, run.ab.find(first));
    double to = bench_transfer::taken_at(run, run.ab.rfind(last));
    state.SetIterationTime(run.seconds);
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    state.counters["of_bound"] = ratio / bound;
    state.counters["kj_turn_us"] = bench_transfer::median_turnaround_us(run, nullmodem_timing::kAtoB, from, to);
    state.counters["gj_turn_us"] = bench_transfer::median_turnaround_us(run, nullmodem_timing::kBtoA, from, to);
  }
}
BENCHMARK(BM_Ymodem1kPaced)
    ->Arg(115200)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_Ymodem1kUnpaced(benchmark::State& state) {
  const std::size_t size = 16 * 1024 * 1024;
  const std::string data = bench_transfer::make_data(size, Data::Random);
  for (auto _ : state) {
    Run run = ymodem(data, {}, "");
    if (!run.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["MB_per_s"] = static_cast<double>(size) / run.seconds / 1e6;
  }
}
BENCHMARK(BM_Ymodem1kUnpaced)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
