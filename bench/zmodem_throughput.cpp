// SPDX-License-Identifier: MIT
// ZMODEM throughput of the real programs (kw sending, gw receiving) over the
// virtual null-modem (bench/bench_transfer.h measures each run from the
// cable's traces, and sets the cable's pacing).
//
// Streaming: kw in helper mode (its standard input and output the cable's
// end, as a terminal program hands it over), gw on the other end; paced at
// 115200 bit/s, 1 Mbit/s and 3 Mbit/s with 0, 20 and 100 ms of delay each
// way, random and text data.  The figure is the data phase's payload rate
// (first ZDATA to ZEOF) as a ratio of the line's byte rate, against the
// streaming framing bound: every 1024 bytes of data travel as one subpacket
// (the escaped data, ZDLE and the end code, a CRC-32) and nothing waits.
//
// Stop and wait (the protocol as the receiver's buffer length of 0 makes
// it, -B so that subpackets are 1024 bytes): kw on its own port, paced at the
// same rates without delay.  The bound: each 1024 bytes go as one ZDATA frame
// (a ZBIN32 header and one ZCRCW subpacket; its XON goes out while the answer
// comes back), then the receiver's ZACK (a 20-byte hex header) crosses the
// line the other way.  What the measured rate loses against it are the
// turnarounds of both programs and of the cable; the median turnaround of
// each side is shown in microseconds.
//
// Unpaced: MB/s of streaming, of stop and wait, of YMODEM-1k and of cat
// through the same null-modem, and the CPU time each program spends per MiB.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/bench_transfer.h"

namespace {

using bench_transfer::Data;
using bench_transfer::kEnd;
using bench_transfer::Run;
using bench_transfer::Side;

const std::string kZdata32 = std::string(
    "*\x18"
    "C\x0a",
    4);
const std::string kZeof32 = std::string(
    "*\x18"
    "C\x0b",
    4);

std::string data_for(long rate, Data kind) {
  return bench_transfer::make_data(static_cast<std::size_t>(rate / 10.0 * bench_transfer::line_seconds()), kind);
}

// The data phase's payload rate as a ratio of the line's byte rate; 0 when
// the traces do not show it.
double phase_ratio(const Run& run, std::size_t size, long rate) {
  double seconds = bench_transfer::data_phase(run, kZdata32, kZeof32);
  return seconds > 0 ? static_cast<double>(size) / seconds / (rate / 10.0) : 0;
}

// Paced streaming: args are the bit rate, the one-way delay (ms) and the
// data kind (0 random, 1 text).
void BM_Streaming(benchmark::State& state) {
  const long rate = state.range(0);
  const long delay = state.range(1);
  const Data kind = state.range(2) == 0 ? Data::Random : Data::Text;
  const std::string data = data_for(rate, kind);
  const std::string bits = std::to_string(rate);
  for (auto _ : state) {
    Run run = bench_transfer::transfer(data, Side{{"kw", "-P", "-", "-q", "-B", bits, "payload"}, true},
                                       Side{{"gw", "-P", kEnd, "-q", "-B", bits}}, bench_transfer::paced(rate, delay));
    double ratio = phase_ratio(run, data.size(), rate);
    if (!run.ok || ratio == 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    double subpackets = 0;
    double bound = static_cast<double>(data.size()) / bench_transfer::subpacket_bytes(data, 1024, &subpackets);
    state.SetIterationTime(run.seconds);
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    state.counters["of_bound"] = ratio / bound;
  }
  state.SetLabel(kind == Data::Random ? "random" : "text");
}
BENCHMARK(BM_Streaming)
    ->ArgsProduct({{115200, 1000000, 3000000}, {0, 20, 100}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Paced stop and wait: args are the bit rate and the data kind.
void BM_StopAndWait(benchmark::State& state) {
  const long rate = state.range(0);
  const Data kind = state.range(1) == 0 ? Data::Random : Data::Text;
  const std::string data = data_for(rate, kind);
  const std::string bits = std::to_string(rate);
  for (auto _ : state) {
    Run run = bench_transfer::transfer(data, Side{{"kw", "-P", kEnd, "-q", "-B", bits, "payload"}},
                                       Side{{"gw", "-P", kEnd, "-q", "-B", bits}}, bench_transfer::paced(rate));
    double ratio = phase_ratio(run, data.size(), rate);
    if (!run.ok || ratio == 0) {
      state.SkipWithError("transfer failed");
      return;
    }
    constexpr double kHeader = 12;  // ZPAD ZDLE 'C', type, four bytes, CRC-32 (unescaped; close enough)
    constexpr double kAck = 20;     // the ZACK hex header back
    double frames = 0;
    double line = bench_transfer::subpacket_bytes(data, 1024, &frames) + frames * (kHeader + kAck);
    double bound = static_cast<double>(data.size()) / line;
    double from = bench_transfer::taken_at(run, run.ab.find(kZdata32));
    double to = bench_transfer::taken_at(run, run.ab.rfind(kZeof32));
    state.SetIterationTime(run.seconds);
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    state.counters["of_bound"] = ratio / bound;
    state.counters["kw_turn_us"] = bench_transfer::median_turnaround_us(run, nullmodem_timing::kAtoB, from, to);
    state.counters["gw_turn_us"] = bench_transfer::median_turnaround_us(run, nullmodem_timing::kBtoA, from, to);
  }
  state.SetLabel(kind == Data::Random ? "random" : "text");
}
BENCHMARK(BM_StopAndWait)
    ->ArgsProduct({{115200, 1000000, 3000000}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Unpaced: 0 streaming (kw in helper mode), 1 stop and wait (kw on its
// port), 2 YMODEM-1k (kj -> gj), 3 cat into one end, head -c out of the
// other.
void BM_Unpaced(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::size_t size = 32 * 1024 * 1024;
  const std::string data = bench_transfer::make_data(size, Data::Random);
  const std::string count = std::to_string(size);
  static const char* const kLabels[] = {"streaming", "stop and wait", "YMODEM-1k", "cat"};
  for (auto _ : state) {
    Run run;
    switch (mode) {
      case 0:
        run = bench_transfer::transfer(data, Side{{"kw", "-P", "-", "-q", "payload"}, true},
                                       Side{{"gw", "-P", kEnd, "-q"}}, {});
        break;
      case 1:
        run = bench_transfer::transfer(data, Side{{"kw", "-P", kEnd, "-q", "payload"}}, Side{{"gw", "-P", kEnd, "-q"}},
                                       {});
        break;
      case 2:
        run = bench_transfer::transfer(data, Side{{"kj", "-P", kEnd, "-q", "payload"}}, Side{{"gj", "-P", kEnd, "-q"}},
                                       {}, true);
        break;
      default:
        // Each takes its end through the shell.
        run = bench_transfer::transfer(
            data, Side{{"/bin/sh", "-c", "exec cat payload > \"$1\"", "sh", kEnd}},
            Side{{"/bin/sh", "-c", "exec head -c " + count + " < \"$1\" > payload", "sh", kEnd}}, {});
        break;
    }
    if (!run.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    const double mib = static_cast<double>(size) / (1024 * 1024);
    state.SetIterationTime(run.seconds);
    state.counters["MB_per_s"] = static_cast<double>(size) / run.seconds / 1e6;
    state.counters["sender_cpu_ms_per_MiB"] = run.sender_cpu * 1000 / mib;
    state.counters["receiver_cpu_ms_per_MiB"] = run.receiver_cpu * 1000 / mib;
  }
  state.SetLabel(kLabels[mode]);
}
BENCHMARK(BM_Unpaced)->DenseRange(0, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
