// SPDX-License-Identifier: MIT
// YMODEM-1k throughput of the real programs (kj sending, gj receiving) over
// the virtual null-modem: once paced like a 115200 bit/s line, where the
// payload rate is reported as a ratio to the line's byte rate (goal 0.97 or
// better: block framing and acknowledgement turn-arounds are the only
// losses), and once unpaced, in MB/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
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

child_process::Child spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& out) {
  child_process::Start how;
  how.argv = args;
  how.cwd = cwd;
  how.out.path = out;
  how.new_session = false;
  return child_process::start(how);
}

int wait_for(child_process::Child& child) { return child_process::wait(child).status; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Run {
  bool ok = false;
  double seconds = 0;
};

// One transfer of `size` random bytes; `cable` are the null-modem's options.
Run transfer(std::size_t size, const std::vector<std::string>& cable) {
  Run run;
  char pattern[] = "/tmp/kwgw-bench.XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string src = dir + "/src", dst = dir + "/dst";
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  {
    std::mt19937 random(12345);
    std::string data(size, 0);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(src + "/payload", std::ios::binary) << data;
  }
  std::vector<std::string> cable_args = {kBin + "/nullmodem"};
  cable_args.insert(cable_args.end(), cable.begin(), cable.end());
  child_process::Child cable_child = spawn(cable_args, dir, dir + "/cable");
  std::string a, b;
  (void)nullmodem_paths::read(dir + "/cable", 200, std::chrono::milliseconds(10), &a, &b);
  if (!b.empty()) {
    // The sender waits first, so the clock starts with the receiver's 'C'.
    child_process::Child kj = spawn({kBin + "/kj", "-q", "-P", a, "payload"}, src, "/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto begin = Clock::now();
    child_process::Child gj = spawn({kBin + "/gj", "-q", "-P", b}, dst, "/dev/null");
    int kj_status = wait_for(kj);
    int gj_status = wait_for(gj);
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    run.ok = kj_status == 0 && gj_status == 0 && slurp(src + "/payload") == slurp(dst + "/payload");
  }
  child_process::signal_child(cable_child, SIGTERM);
  wait_for(cable_child);
  std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return run;
}

void BM_Ymodem1kPaced115200(benchmark::State& state) {
  const std::size_t size = 128 * 1024;
  const double line_bytes_per_second = 115200.0 / 10;
  for (auto _ : state) {
    Run run = transfer(size, {"-b", "115200"});
    if (!run.ok) {
      state.SkipWithError("transfer failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["payload_Bps"] = static_cast<double>(size) / run.seconds;
    state.counters["line_Bps"] = line_bytes_per_second;
    state.counters["ratio"] = static_cast<double>(size) / run.seconds / line_bytes_per_second;
  }
}
BENCHMARK(BM_Ymodem1kPaced115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Ymodem1kUnpaced(benchmark::State& state) {
  const std::size_t size = 16 * 1024 * 1024;
  for (auto _ : state) {
    Run run = transfer(size, {});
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
