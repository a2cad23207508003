// SPDX-License-Identifier: MIT
// One transfer of a payload between the real programs over the virtual
// null-modem, for the throughput benchmarks, and what its line traces say.
//
// The cable records the bytes each end writes (-T) and when every move of
// bytes happened (-m, tools/nullmodem_timing.h).  From the two:
// - the data phase: from the moment the first byte of `start` (a pattern in
//   the bytes the sender wrote) was taken from the sender's end to the moment
//   the first byte of `end` was; its rate against the line's byte rate is
//   the transfer's efficiency, free of the session's start and end;
// - the turnarounds: each time the sender's end had been quiet while the
//   receiver's answer was handed to it, the time from the answer's last byte
//   handed over to the sender's next byte taken in (and the same for the
//   receiver's answers to the sender).  The cable's own hops (two
//   pseudo-terminals each way) are in these figures.
//
// Environment: KWGW_BENCH_BIN names the directory of the programs (default:
// this build's), so that another build's programs can be measured with the
// same rows (the null-modem is always this build's); KWGW_BENCH_LINE_SECONDS the line time of a paced row's payload
// (default 10).
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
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
#include "tools/nullmodem_timing.h"

namespace bench_transfer {

using Clock = std::chrono::steady_clock;
using Bytes = std::string;

inline std::string bin_dir() {
  const char* dir = std::getenv("KWGW_BENCH_BIN");
  return dir != nullptr && *dir != 0 ? dir : KWGW_BIN_DIR;
}

inline double line_seconds() {
  const char* s = std::getenv("KWGW_BENCH_LINE_SECONDS");
  double v = s != nullptr ? std::atof(s) : 0;
  return v > 0 ? v : 10;
}

// The cable's options for a line paced at `rate` bit/s with `delay_ms` each
// way.  Above 115200 bit/s the UART buffer is 256 bytes, as a USB adapter's
// is: a 16-byte one cannot be kept filled by the cable's wake-ups at 3 Mbit/s,
// and the line would lose time that no program could give back.
inline std::vector<std::string> paced(long rate, long delay_ms = 0) {
  std::vector<std::string> options = {"-b", std::to_string(rate), "-l", std::to_string(delay_ms)};
  if (rate > 115200) options.insert(options.end(), {"-q", "256"});
  return options;
}

enum class Data { Random, Text };

inline std::string make_data(std::size_t size, Data kind) {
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

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One end of the transfer: a program with its arguments (argv[0] a name in
// the program directory, or a path), where kEnd stands for the path of its
// end of the null-modem; in helper mode that end is its standard input and
// output too.
constexpr const char* kEnd = "@END@";
struct Side {
  std::vector<std::string> argv;
  bool helper = false;
};

struct Run {
  bool ok = false;                               // both programs ended with 0 and the payload arrived as sent
  int sender_status = -1, receiver_status = -1;  // exit statuses (128 + signal when killed)
  bool timed_out = false;                        // a program still ran at the time limit, so was killed
  bool arrived = false;                          // the payload arrived as sent
  double seconds = 0;                            // from the later program's start to both ends
  double sender_cpu = 0, receiver_cpu = 0;       // user + system, seconds
  Bytes ab, ba;                                  // what each end wrote
  std::vector<nullmodem_timing::Record> timing;
};

// Runs `sender` and `receiver` over a null-modem with the options `cable`;
// the receiver (or the sender, with `sender_first`) starts 200 ms before the
// other and the clock with the other.  The payload arrives in a file named
// "payload", compared with what was sent.  With `limit_seconds` above 0 a
// program still running that long after the clock started is killed (a
// noisy line's run that would not end); otherwise both are waited for.
inline Run transfer(const std::string& data, const Side& sender, const Side& receiver,
                    const std::vector<std::string>& cable, bool sender_first = false, double limit_seconds = 0) {
  Run run;
  const std::string bin = bin_dir();
  char pattern[] = "/tmp/kwgw-bench.XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string src = dir + "/src", dst = dir + "/dst";
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  std::ofstream(src + "/payload", std::ios::binary) << data;
  child_process::Start cable_how;
  cable_how.argv = {std::string(KWGW_BIN_DIR) + "/nullmodem", "-T", dir + "/trace", "-m", dir + "/timing"};
  cable_how.argv.insert(cable_how.argv.end(), cable.begin(), cable.end());
  cable_how.out.path = dir + "/cable";
  cable_how.new_session = false;
  child_process::Child cable_child = child_process::start(cable_how);
  std::string a, b;
  (void)nullmodem_paths::read(dir + "/cable", 200, std::chrono::milliseconds(10), &a, &b);
  auto program = [&](const Side& side, const std::string& end, const std::string& cwd) {
    child_process::Start how;
    how.argv = side.argv;
    if (how.argv[0].find('/') == std::string::npos) how.argv[0] = bin + "/" + how.argv[0];
    for (std::string& arg : how.argv) {
      if (arg == kEnd) arg = end;
    }
    if (side.helper) how.in.path = how.out.path = end;
    how.cwd = cwd;
    how.new_session = false;
    return how;
  };
  if (!b.empty()) {
    child_process::Start first = sender_first ? program(sender, a, src) : program(receiver, b, dst);
    child_process::Start second = sender_first ? program(receiver, b, dst) : program(sender, a, src);
    child_process::Child first_child = child_process::start(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto begin = Clock::now();
    child_process::Child second_child = child_process::start(second);
    auto wait = [&](child_process::Child& child) {
      if (limit_seconds <= 0) return child_process::wait(child);
      auto bound = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit_seconds));
      return child_process::wait_until(child, begin + bound);
    };
    child_process::Ended e1 = wait(first_child);
    child_process::Ended e2 = wait(second_child);
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const child_process::Ended& se = sender_first ? e1 : e2;
    const child_process::Ended& re = sender_first ? e2 : e1;
    run.sender_cpu = se.cpu_seconds;
    run.receiver_cpu = re.cpu_seconds;
    run.sender_status = se.status;
    run.receiver_status = re.status;
    run.timed_out = se.timed_out || re.timed_out;
    run.arrived = slurp(dst + "/payload") == data;
    run.ok = se.status == 0 && re.status == 0 && run.arrived;
  }
  child_process::signal_child(cable_child, SIGTERM);
  child_process::wait(cable_child);
  run.ab = slurp(dir + "/trace.ab");
  run.ba = slurp(dir + "/trace.ba");
  run.timing = nullmodem_timing::read(dir + "/timing");
  std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  return run;
}

// When the byte at `offset` of what the sender wrote was taken from its
// end, in seconds on the cable's clock; -1 when the trace has no such byte.
inline double taken_at(const Run& run, std::size_t offset) {
  uint64_t seen = 0;
  for (const nullmodem_timing::Record& r : run.timing) {
    if (r.direction != nullmodem_timing::kAtoB || r.move != nullmodem_timing::kTaken) continue;
    if (offset < seen + r.count) return static_cast<double>(r.ns) / 1e9;
    seen += r.count;
  }
  return -1;
}

// The data phase: from the first `start` in what the sender wrote to the
// last `end` after it.  Seconds, or -1 when either is missing.
inline double data_phase(const Run& run, const Bytes& start, const Bytes& end) {
  std::size_t from = run.ab.find(start);
  std::size_t to = run.ab.rfind(end);
  if (from == std::string::npos || to == std::string::npos || to <= from) return -1;
  double t0 = taken_at(run, from), t1 = taken_at(run, to);
  return t0 < 0 || t1 < 0 ? -1 : t1 - t0;
}

// The time within [from_s, to_s] of the cable's clock when the sender wrote
// nothing for longer than `longer_than_s` at a time, in seconds: what its
// waits for an answer that did not come (time-outs) cost.
inline double stalled_seconds(const Run& run, double from_s, double to_s, double longer_than_s) {
  double stalled = 0, last = from_s;
  for (const nullmodem_timing::Record& r : run.timing) {
    if (r.direction != nullmodem_timing::kAtoB || r.move != nullmodem_timing::kTaken) continue;
    double t = static_cast<double>(r.ns) / 1e9;
    if (t < from_s) continue;
    if (t > to_s) break;
    if (t - last > longer_than_s) stalled += t - last;
    last = t;
  }
  return stalled;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median turnaround of the end that writes in direction `answering`
// (kAtoB: the sender), in microseconds: from the last byte handed to it
// after it had been quiet to the next byte taken from it, within the
// interval [from_s, to_s] of the cable's clock.
inline double median_turnaround_us(const Run& run, uint8_t answering, double from_s, double to_s) {
  std::vector<double> gaps;
  int64_t last_handed = -1;  // to the answering end, since it last wrote
  for (const nullmodem_timing::Record& r : run.timing) {
    double t = static_cast<double>(r.ns) / 1e9;
    if (t < from_s || t > to_s) continue;
    if (r.direction != answering && r.move == nullmodem_timing::kHanded) last_handed = r.ns;
    if (r.direction == answering && r.move == nullmodem_timing::kTaken) {
      if (last_handed >= 0) gaps.push_back(static_cast<double>(r.ns - last_handed) / 1e3);
      last_handed = -1;
    }
  }
  return median(gaps);
}

// Bytes a value takes in escaped binary data when control characters are not
// all escaped; `previous` is the byte that went before (CR after '@').
inline int escaped_size(uint8_t b, uint8_t previous) {
  switch (b) {
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x18:
    case 0x90:
    case 0x91:
    case 0x93: return 2;
    case 0x0d:
    case 0x8d: return (previous & 0x7f) == '@' ? 2 : 1;
    default: return 1;
  }
}

// Line bytes of the ZMODEM subpackets of `data`, `per` bytes each: the
// escaped data, ZDLE and the end code, the CRC-32 (its escapes not counted:
// close enough).
inline double subpacket_bytes(const std::string& data, std::size_t per, double* count) {
  double line = 0;
  uint8_t previous = 0;
  *count = 0;
  for (std::size_t at = 0; at < data.size(); at += per) {
    std::size_t end = std::min(at + per, data.size());
    line += 2 + 4;
    *count += 1;
    for (std::size_t i = at; i < end; ++i) {
      uint8_t b = static_cast<uint8_t>(data[i]);
      line += escaped_size(b, previous);
      previous = b;
    }
  }
  return line;
}

}  // namespace bench_transfer
