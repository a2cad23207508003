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
// Noisy lines (BM_Noise): the null-modem's seeded faults on a paced line,
// streaming and stop and wait side by side on each, random data: bit flips
// both ways at 10 and 100 per million bytes (one in 100 kB, one in 10 kB),
// and 120-byte bursts of random bytes from the sender's end to the
// receiver's at 20 per million (one every 50 kB or so, as kernel messages
// on a console), at 115200 bit/s without delay and at 1 Mbit/s with 20 ms
// each way; stop and wait also at 1 Mbit/s without delay.  The figure is the
// data phase's payload rate as a ratio of the line's byte rate, as above;
// beside it what the sender wrote per payload byte, the receiver's ZRPOS
// headers, the data phase in seconds, and how much of it the sender wrote
// nothing for half a second or more at a time (waits that ran out).  The
// payload is KWGW_BENCH_NOISE_SECONDS (default 40) of line time, so that
// the 10 per million row meets a few faults at 115200 bit/s and a few dozen
// at 1 Mbit/s; a quarter of that for stop and wait over the delay, which
// waits out the round trip for every 1024 bytes.  The faults are those of
// seed KWGW_BENCH_SEED (default 1).  A run that fails, or does not end
// within 15 minutes, is an error of its row, never a rate.
//
// Unpaced: MB/s of streaming, of stop and wait, of YMODEM-1k and of cat
// through the same null-modem, and the CPU time each program spends per MiB.
#include <benchmark/benchmark.h>

#include <cstdlib>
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

// A seeded fault of the null-modem, its options and its name.
struct Noise {
  std::vector<std::string> cable;
  const char* label;
};
const Noise kNoise[] = {
    {{"-f", "10"}, "flips 10 ppm both ways"},
    {{"-f", "100"}, "flips 100 ppm both ways"},
    {{"-r", "20", "-R", "120", "-w", "ab"}, "120-byte bursts 20 ppm one way"},
};
constexpr int kNoiseCount = sizeof kNoise / sizeof kNoise[0];

double env_number(const char* name, double fallback) {
  const char* s = std::getenv(name);
  double v = s != nullptr ? std::atof(s) : 0;
  return v > 0 ? v : fallback;
}

// The receiver's ZRPOS headers (hex, type 09) in what it wrote.
int repositions(const Run& run) {
  const std::string zrpos =
      "**\x18"
      "B09";
  int count = 0;
  for (std::size_t at = run.ba.find(zrpos); at != std::string::npos; at = run.ba.find(zrpos, at + 1)) ++count;
  return count;
}

// What went wrong with a run that did not deliver, for its row's error.
std::string failure(const Run& run) {
  if (run.timed_out) return "transfer did not end in time";
  return "transfer failed: kw status " + std::to_string(run.sender_status) + ", gw status " +
         std::to_string(run.receiver_status) + (run.arrived ? "" : ", payload not as sent");
}

// A noisy paced line: args are the bit rate, the one-way delay (ms), the
// fault (an index of kNoise) and the mode (0 streaming from helper mode, 1
// stop and wait on kw's own port with the protocol's options alone).
void BM_Noise(benchmark::State& state) {
  const long rate = state.range(0);
  const long delay = state.range(1);
  const Noise& noise = kNoise[state.range(2)];
  const bool streaming = state.range(3) == 0;
  double seconds = env_number("KWGW_BENCH_NOISE_SECONDS", 40);
  if (!streaming && delay > 0) seconds /= 4;
  const std::string data = bench_transfer::make_data(static_cast<std::size_t>(rate / 10.0 * seconds), Data::Random);
  const std::string bits = std::to_string(rate);
  std::vector<std::string> cable = bench_transfer::paced(rate, delay);
  cable.insert(cable.end(), noise.cable.begin(), noise.cable.end());
  cable.insert(cable.end(), {"-s", std::to_string(static_cast<long>(env_number("KWGW_BENCH_SEED", 1)))});
  Side kw = streaming ? Side{{"kw", "-P", "-", "-q", "-B", bits, "payload"}, true}
                      : Side{{"kw", "-P", kEnd, "-q", "-B", bits, "payload"}};
  for (auto _ : state) {
    Run run = bench_transfer::transfer(data, kw, Side{{"gw", "-P", kEnd, "-q", "-B", bits}}, cable, false, 900);
    double ratio = phase_ratio(run, data.size(), rate);
    if (!run.ok || ratio == 0) {
      state.SkipWithError(run.ok ? "no data phase in the traces" : failure(run).c_str());
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["ratio"] = ratio;
    state.counters["sent_per_byte"] = static_cast<double>(run.ab.size()) / static_cast<double>(data.size());
    state.counters["zrpos"] = repositions(run);
    state.counters["phase_s"] = bench_transfer::data_phase(run, kZdata32, kZeof32);
    double from = bench_transfer::taken_at(run, run.ab.find(kZdata32));
    double to = bench_transfer::taken_at(run, run.ab.rfind(kZeof32));
    state.counters["stalled_s"] = bench_transfer::stalled_seconds(run, from, to, 0.5);
  }
  state.SetLabel(std::string(streaming ? "streaming, " : "stop and wait, ") + noise.label + ", " +
                 std::to_string(static_cast<long>(data.size()) / 1024) + " KiB");
}
// Each fault on each line, streaming beside stop and wait.
void noise_rows(benchmark::internal::Benchmark* b) {
  const long lines[][2] = {{115200, 0}, {1000000, 20}};
  for (const auto& line : lines) {
    for (int noise = 0; noise < kNoiseCount; ++noise) {
      b->Args({line[0], line[1], noise, 0});
      b->Args({line[0], line[1], noise, 1});
      if (line[1] > 0) b->Args({line[0], 0, noise, 1});
    }
  }
}
BENCHMARK(BM_Noise)->Apply(noise_rows)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
