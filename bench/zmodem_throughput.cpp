// SPDX-License-Identifier: MIT
// ZMODEM throughput of the real programs (kw sending, gw receiving) over the
// virtual null-modem.
//
// Paced at 115200 bit/s and at 1 Mbit/s, for random and for text data: the
// payload rate as a ratio to the line's byte rate, and as a ratio to the
// framing bound of that very data.  The bound: every 1024 bytes of data
// travel as one ZDATA frame (a ZBIN32 header, the escaped data, ZDLE and the
// end code, the escaped CRC-32; the XON behind it goes out while the answer
// comes back) and the sender then waits while the receiver's ZACK (a 20-byte
// hex header) crosses the line the other way, so a frame costs its own bytes
// plus 20 byte times.  Everything else (the
// session's start and end, the turn-arounds of both programs and of the
// cable) is what the measured rate loses against the bound.
//
// Unpaced: MB/s of ZMODEM against YMODEM-1k in the same run, and the CPU
// time each side spends per MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/child_process.h"
#include "tools/nullmodem_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kBin = KWGW_BIN_DIR;

// Standard output goes to "cable" in `cwd` (the null-modem's paths).
child_process::Child spawn(const std::vector<std::string>& args, const std::string& cwd) {
  child_process::Start how;
  how.argv = args;
  how.cwd = cwd;
  how.out.path = cwd + "/cable";
  how.new_session = false;
  return child_process::start(how);
}

child_process::Ended wait_for(child_process::Child& child) { return child_process::wait(child); }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class Data { Random, Text };

std::string make_data(std::size_t size, Data kind) {
  std::mt19937 random(12345);
  std::string data(size, 0);
  if (kind == Data::Random) {
    for (char& c : data) c = static_cast<char>(random());
    return data;
  }
  static const char* const kWords[] = {"line ", "serial ", "the ", "file ", "of ", "bytes ", "and ", "data "};
  std::size_t at = 0;
  int column = 0;
  while (at < size) {
    const char* w = kWords[random() % 8];
    for (const char* p = w; *p != 0 && at < size; ++p) data[at++] = *p;
    column += 6;
    if (column > 64 && at < size) {
      data[at++] = '\n';
      column = 0;
    }
  }
  return data;
}

// Bytes a value takes in escaped binary data when control characters are not
// all escaped; `previous` is the byte that went before (CR after '@').
int escaped_size(uint8_t b, uint8_t previous) {
  switch (b) {
    case 0x10: case 0x11: case 0x13: case 0x18: case 0x90: case 0x91: case 0x93: return 2;
    case 0x0d: case 0x8d: return (previous & 0x7f) == '@' ? 2 : 1;
    default: return 1;
  }
}

// The framing bound of `data` as a ratio of the line rate (see the top).
double framing_bound(const std::string& data) {
  constexpr double kHeader = 12;     // ZPAD ZDLE 'C', type, four bytes, CRC-32 (unescaped; close enough)
  constexpr double kEndAndCrc = 2 + 4;  // ZDLE end code, CRC-32
  constexpr double kAck = 20;        // the ZACK hex header back
  double line = 0;
  uint8_t previous = 0;
  for (std::size_t at = 0; at < data.size(); at += 1024) {
    std::size_t end = at + 1024 < data.size() ? at + 1024 : data.size();
    double frame = kHeader + kEndAndCrc + kAck;
    for (std::size_t i = at; i < end; ++i) {
      uint8_t b = static_cast<uint8_t>(data[i]);
      frame += escaped_size(b, previous);
      previous = b;
    }
    line += frame;
  }
  return static_cast<double>(data.size()) / line;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  double sender_cpu = 0, receiver_cpu = 0;
};

// One transfer of `data`: `sender` and `receiver` are the programs with their
// options (each gets -P its end), `cable` the null-modem's options.
Run transfer(const std::string& data, const std::vector<std::string>& sender, const std::vector<std::string>& receiver,
             const std::vector<std::string>& cable) {
  Run run;
  char pattern[] = "/tmp/kwgw-bench.XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string src = dir + "/src", dst = dir + "/dst";
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  std::ofstream(src + "/payload", std::ios::binary) << data;
  std::vector<std::string> cable_args = {kBin + "/nullmodem"};
  cable_args.insert(cable_args.end(), cable.begin(), cable.end());
  child_process::Child cable_child = spawn(cable_args, dir);
  std::string a, b;
  (void)nullmodem_paths::read(dir + "/cable", 200, std::chrono::milliseconds(10), &a, &b);
  if (!b.empty()) {
    std::vector<std::string> r = {kBin + "/" + receiver[0], "-P", b};
    r.insert(r.end(), receiver.begin() + 1, receiver.end());
    std::vector<std::string> s = {kBin + "/" + sender[0], "-P", a};
    s.insert(s.end(), sender.begin() + 1, sender.end());
    s.push_back("payload");
    child_process::Child receiver_child = spawn(r, dst);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto begin = Clock::now();
    child_process::Child sender_child = spawn(s, src);
    child_process::Ended se = wait_for(sender_child);
    child_process::Ended re = wait_for(receiver_child);
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    run.sender_cpu = se.cpu_seconds;
    run.receiver_cpu = re.cpu_seconds;
    run.ok = se.status == 0 && re.status == 0 && slurp(dst + "/payload") == data;
  }
  child_process::signal_child(cable_child, SIGTERM);
  wait_for(cable_child);
  std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return run;
}

// Paced: args are the bit rate and the data kind (0 random, 1 text).
void BM_ZmodemPaced(benchmark::State& state) {
  const long rate = state.range(0);
  const Data kind = state.range(1) == 0 ? Data::Random : Data::Text;
  const double line_bytes_per_second = static_cast<double>(rate) / 10;
  // About ten seconds of line time.
  const std::string data = make_data(static_cast<std::size_t>(line_bytes_per_second * 10), kind);
  const std::string bits = std::to_string(rate);
  for (auto _ : state) {
    Run run = transfer(data, {"kw", "-q", "-B", bits}, {"gw", "-q", "-B", bits}, {"-b", bits});
    if (!run.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    double ratio = static_cast<double>(data.size()) / run.seconds / line_bytes_per_second;
    double bound = framing_bound(data);
    state.SetIterationTime(run.seconds);
    state.counters["ratio"] = ratio;
    state.counters["bound"] = bound;
    state.counters["of_bound"] = ratio / bound;
  }
  state.SetLabel(kind == Data::Random ? "random" : "text");
}
BENCHMARK(BM_ZmodemPaced)
    ->Args({115200, 0})
    ->Args({115200, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Unpaced: 0 ZMODEM (kw -> gw), 1 YMODEM-1k (kj -> gj).
void BM_Unpaced(benchmark::State& state) {
  const bool zmodem = state.range(0) == 0;
  const std::size_t size = 32 * 1024 * 1024;
  const std::string data = make_data(size, Data::Random);
  for (auto _ : state) {
    Run run = zmodem ? transfer(data, {"kw", "-q"}, {"gw", "-q"}, {}) : transfer(data, {"kj", "-q"}, {"gj", "-q"}, {});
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
  state.SetLabel(zmodem ? "ZMODEM" : "YMODEM-1k");
}
BENCHMARK(BM_Unpaced)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
