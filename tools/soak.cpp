// SPDX-License-Identifier: MIT
// The soak run: many transfers of random files between the real programs
// over the virtual null-modem with seeded faults, for every protocol and
// fault rate, and a table of how each run ended.
//
// A run ends intact (both programs report success and every file arrived
// byte-identical, with its time where the protocol carries one), failed
// cleanly (a program reports failure), damaged (a program reports success
// although a file is damaged, short or missing: the one outcome that must
// never happen), or hung (a program was still running at the time limit, or
// nothing new reached the receiver for three minutes while they ran).
// The slowdown of a run is its time over what a clean run of the same bytes
// takes with that protocol (fitted from the clean runs of this soak, see
// `fit`); a table cell shows the median of its intact runs, or "-" when
// there is none or too few clean runs to compare with.
//
// Every run has its own seed, printed with every run that was not intact, so
// that it can be replayed alone with -r.  Exit status 1 when any run was
// damaged or hung.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "nullmodem_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: soak [-n RUNS] [-j JOBS] [-s SEED] [-l SECONDS] [-m PPM] [-r RUN_SEED] [-v]\n"
    "Transfers of random files over the virtual null-modem with seeded faults,\n"
    "for ZMODEM (CRC-32, -o, -e, and streaming from helper mode over 1 ms and\n"
    "100 ms of delay, and through 120-byte bursts one way), YMODEM and XMODEM-CRC\n"
    "at fault rates from 1 in a million to 1 in a thousand bytes, then a table of\n"
    "the outcomes.\n"
    "  -n RUNS     transfers in all, spread over the protocols and rates (default 2000)\n"
    "  -j JOBS     transfers at a time (default 8)\n"
    "  -s SEED     seed of the whole soak (default 1)\n"
    "  -l SECONDS  time limit of one transfer; a program still running then is hung (default 3600);\n"
    "              so is one that brought nothing new to the receiver for 180 s\n"
    "  -m PPM      highest fault rate to run, in faults per million bytes (default 1000)\n"
    "  -r SEED     replay the one run of that seed, with its programs' messages, keeping its files\n"
    "  -v          a line for every run\n";

// The sizes of a run's single file: `Mixed` from empty to 3 MB, most of
// them small; `Large` 256 KiB to 2 MiB, several windows of a stream, so that
// what a recovery costs shows in the run's time (at 100 faults per million
// bytes and more only to 512 KiB: that is 25 recoveries and more already,
// each costing a round trip at least).
enum class Sizes { Mixed, Large };

// The faults of a row: `Mixed`, one or two kinds (flips, drops, insertions,
// 16-byte bursts) in one direction or both; `Bursts`, 120-byte bursts of
// random bytes from the sender to the receiver alone, as a console's kernel
// messages come between the data.
enum class Faults { Mixed, Bursts };

struct Protocol {
  const char* name;
  const char* sender;
  std::vector<std::string> sender_args;
  const char* receiver;
  std::vector<std::string> receiver_args;
  bool batch;    // several files a run
  bool times;    // the modification time arrives too
  int pad_to;    // XMODEM: the file arrives padded with ^Z to whole blocks of this
  bool helper;   // the sender runs in helper mode (-P -), its end of the cable as its standard input and output
  int delay_ms;  // the cable's delay each way
  Sizes sizes;
  Faults faults;
};

// Helper mode streams to gw: its rows are the stream and its recovery with a
// window in flight.
const Protocol kProtocols[] = {
    {"ZMODEM CRC-32", "kw", {}, "gw", {}, true, true, 0, false, 0, Sizes::Mixed, Faults::Mixed},
    {"ZMODEM -o", "kw", {"-o"}, "gw", {}, true, true, 0, false, 0, Sizes::Mixed, Faults::Mixed},
    {"ZMODEM -e", "kw", {"-e"}, "gw", {}, true, true, 0, false, 0, Sizes::Mixed, Faults::Mixed},
    {"stream 1 ms", "kw", {}, "gw", {}, true, true, 0, true, 1, Sizes::Large, Faults::Mixed},
    {"stream 100 ms", "kw", {}, "gw", {}, true, true, 0, true, 100, Sizes::Large, Faults::Mixed},
    {"stream bursts", "kw", {}, "gw", {}, true, true, 0, true, 1, Sizes::Large, Faults::Bursts},
    {"YMODEM", "kj", {}, "gj", {}, true, true, 0, false, 0, Sizes::Mixed, Faults::Mixed},
    {"XMODEM-CRC", "kf", {}, "gf", {"-c"}, false, false, 128, false, 0, Sizes::Mixed, Faults::Mixed},
};
constexpr int kProtocolCount = sizeof kProtocols / sizeof kProtocols[0];

const long kRates[] = {0, 1, 10, 100, 1000};  // faults per million bytes
constexpr int kRateCount = sizeof kRates / sizeof kRates[0];

// splitmix64: the same sequence everywhere for a seed.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
};

struct File {
  std::string name, data;
  long mtime;
};

struct Plan {
  uint64_t seed;
  int protocol;
  int rate;
  std::vector<std::string> cable;  // the null-modem's fault options
  std::vector<File> files;
  std::size_t bytes = 0;
};

enum class Outcome { Intact, Failed, Damaged, Hung };

struct Result {
  Plan plan;
  Outcome outcome = Outcome::Failed;
  double seconds = 0;
  int sender_status = -1, receiver_status = -1;
  std::string why;  // what was wrong, for a run that was not intact
};

std::string Bin;
int Verbose = 0;
int LimitSeconds = 3600;
// A transfer that brought nothing new to the receiving side for this long
// while its programs still ran is hung.  Longer than any wait of the two
// programs with the time-outs the soak gives them; a large XMODEM file at one
// lost byte in a thousand needs a time-out for every loss and takes longer
// than ten minutes, yet moves all the while.
constexpr int kStallSeconds = 180;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

std::size_t file_size(Random& r, Sizes sizes, long ppm) {
  if (sizes == Sizes::Large) return 256 * 1024 + r.below((ppm >= 100 ? 256 : 1792) * 1024 + 1);
  switch (r.below(10)) {
    case 0:
    case 1:
    case 2: return r.below(200);
    case 3:
    case 4:
    case 5: return 200 + r.below(20000);
    case 6:
    case 7:
    case 8: return 20000 + r.below(280000);
    default: return 300000 + r.below(2700000);
  }
}

std::string contents(Random& r, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    uint64_t v = r.next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Everything about a run follows from its seed, its protocol and its rate.
Plan make_plan(uint64_t seed, int protocol, int rate) {
  Plan p{seed, protocol, rate, {}, {}, 0};
  const Protocol& proto = kProtocols[protocol];
  Random r{seed};
  int count = 1;
  if (proto.batch && r.below(20) == 0) count = 20 + static_cast<int>(r.below(30));
  for (int i = 0; i < count; ++i) {
    File f;
    f.name = format("f%d", i);
    f.data = contents(r, count > 1 ? r.below(3000) : file_size(r, proto.sizes, kRates[rate]));
    f.mtime = 1000000000L + static_cast<long>(r.below(700000000));
    p.bytes += f.data.size();
    p.files.push_back(f);
  }
  p.cable = {"-s", std::to_string(seed & 0x7fffffff)};
  if (proto.delay_ms > 0) p.cable.insert(p.cable.end(), {"-l", std::to_string(proto.delay_ms)});
  long ppm = kRates[rate];
  if (ppm > 0 && proto.faults == Faults::Bursts) {
    p.cable.insert(p.cable.end(), {"-r", std::to_string(ppm), "-R", "120", "-w", "ab"});
  } else if (ppm > 0) {
    // One or two kinds of fault, in one direction or both.
    const char* kinds[] = {"-f", "-x", "-i", "-r"};
    int first = static_cast<int>(r.below(4));
    p.cable.push_back(kinds[first]);
    p.cable.push_back(std::to_string(ppm));
    if (r.below(2) == 0) {
      int second = static_cast<int>(r.below(4));
      if (second != first) {
        p.cable.push_back(kinds[second]);
        p.cable.push_back(std::to_string(std::max(1L, ppm / 2)));
      }
    }
    const char* directions[] = {"both", "ab", "ba"};
    p.cable.push_back("-w");
    p.cable.push_back(directions[r.below(3)]);
  }
  return p;
}

// `line`, when not empty, is the program's standard input and output too.
child_process::Child spawn(const std::vector<std::string>& args, const std::string& cwd, const std::string& out,
                           const std::string& err, const std::string& line = "") {
  child_process::Start how;
  how.argv = args;
  how.cwd = cwd;
  how.out.path = line.empty() ? out : line;
  how.in.path = line;
  how.err.path = err;
  return child_process::start(how);
}

// Bytes in the regular files of `dir`: what has reached the receiving side.
long long bytes_in(const std::string& dir) {
  long long total = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return -1;
  while (struct dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) total += st.st_size;
  }
  closedir(d);
  return total;
}

// Waits for both programs of a transfer; a status of -1 for one still running
// at `deadline`, or when nothing new reached `dst` for kStallSeconds.
void wait_for_transfer(child_process::Child& sender, child_process::Child& receiver, const std::string& dst,
                       Clock::time_point deadline, int* sender_status, int* receiver_status) {
  *sender_status = *receiver_status = -2;
  long long seen = bytes_in(dst);
  auto moved = Clock::now();
  auto checked = moved;
  for (;;) {
    for (auto [child, status] : {std::pair{&sender, sender_status}, std::pair{&receiver, receiver_status}}) {
      child_process::Ended ended;
      if (*status == -2 && child_process::ended(*child, &ended)) *status = ended.status;
    }
    if (*sender_status != -2 && *receiver_status != -2) return;
    auto now = Clock::now();
    if (now - checked >= std::chrono::seconds(1)) {
      checked = now;
      long long bytes = bytes_in(dst);
      if (bytes != seen) {
        seen = bytes;
        moved = now;
      }
    }
    if (now >= deadline || now - moved >= std::chrono::seconds(kStallSeconds)) {
      for (auto [child, status] : {std::pair{&sender, sender_status}, std::pair{&receiver, receiver_status}}) {
        if (*status != -2) continue;
        (void)child_process::wait_until(*child, now);
        *status = -1;
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

long mtime_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What is wrong with the file that arrived, or "" when it is as sent.
std::string compare(const Protocol& proto, const File& f, const std::string& path) {
  const char* name = f.name.c_str();
  if (!exists(path)) return format("%s missing", name);
  std::string got = slurp(path);
  if (proto.pad_to > 0) {
    std::size_t blocks = (f.data.size() + proto.pad_to - 1) / proto.pad_to;
    std::size_t padded = blocks * static_cast<std::size_t>(proto.pad_to);
    if (got.size() != padded) return format("%s is %zu bytes, not %zu", name, got.size(), padded);
    if (got.compare(0, f.data.size(), f.data) != 0) return format("%s differs", name);
    for (std::size_t i = f.data.size(); i < padded; ++i) {
      if (got[i] != 0x1A) return format("%s padding differs", name);
    }
    return "";
  }
  if (got.size() != f.data.size()) return format("%s is %zu bytes, not %zu", name, got.size(), f.data.size());
  if (got != f.data) return format("%s differs", name);
  if (proto.times && mtime_of(path) != f.mtime) return format("%s has the wrong time", name);
  return "";
}

std::string make_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kwgw-soak-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

Result run(const Plan& plan, bool keep_messages) {
  Result result;
  result.plan = plan;
  const Protocol& proto = kProtocols[plan.protocol];
  std::string dir = make_dir();
  std::string src = dir + "/src", dst = dir + "/dst";
  mkdir(src.c_str(), 0755);
  mkdir(dst.c_str(), 0755);
  for (const File& f : plan.files) {
    std::string path = src + "/" + f.name;
    std::ofstream(path, std::ios::binary) << f.data;
    struct timeval times[2] = {{f.mtime, 0}, {f.mtime, 0}};
    utimes(path.c_str(), times);
  }
  std::vector<std::string> cable = {Bin + "/nullmodem"};
  cable.insert(cable.end(), plan.cable.begin(), plan.cable.end());
  child_process::Child cable_child = spawn(cable, dir, dir + "/cable", dir + "/cable.err");
  std::string a, b;
  (void)nullmodem_paths::read(dir + "/cable", 300, std::chrono::milliseconds(5), &a, &b);
  if (b.empty()) {
    result.why = "the null-modem did not start";
  } else {
    // Short time-outs, so that a damaged exchange is taken up again soon:
    // a second at the receiver, which asks again when data stops coming, and
    // five at the sender, whose every time-out ends the session (the two
    // programs' defaults keep the same order, 10 s and 60 s).
    std::vector<std::string> receiver = {Bin + "/" + proto.receiver, "-P", b, "-t", "10"};
    receiver.insert(receiver.end(), proto.receiver_args.begin(), proto.receiver_args.end());
    if (proto.pad_to > 0) receiver.push_back(plan.files[0].name);
    std::vector<std::string> sender = {Bin + "/" + proto.sender, "-P", proto.helper ? "-" : a, "-t", "50"};
    sender.insert(sender.end(), proto.sender_args.begin(), proto.sender_args.end());
    for (const File& f : plan.files) sender.push_back(f.name);
    if (keep_messages) {
      // A replay logs everything: kwlog and gwlog, shown below.
      receiver.insert(receiver.begin() + 1, "-vvv");
      sender.insert(sender.begin() + 1, "-vvv");
    }
    auto begin = Clock::now();
    auto deadline = begin + std::chrono::seconds(LimitSeconds);
    child_process::Child receiver_child = spawn(receiver, dst, dir + "/r.out", dir + "/r.err");
    child_process::Child sender_child = spawn(sender, src, dir + "/s.out", dir + "/s.err", proto.helper ? a : "");
    wait_for_transfer(sender_child, receiver_child, dst, deadline, &result.sender_status, &result.receiver_status);
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    if (result.sender_status < 0 || result.receiver_status < 0) {
      result.outcome = Outcome::Hung;
      result.why = result.sender_status < 0 ? "the sender was still running" : "the receiver was still running";
    } else {
      std::string wrong;
      for (const File& f : plan.files) {
        wrong = compare(proto, f, dst + "/" + f.name);
        if (!wrong.empty()) break;
      }
      bool success_reported = result.sender_status == 0 || result.receiver_status == 0;
      if (wrong.empty() && result.sender_status == 0 && result.receiver_status == 0) {
        result.outcome = Outcome::Intact;
      } else if (!wrong.empty() && success_reported) {
        result.outcome = Outcome::Damaged;
        result.why = format("%s, yet the %s reported success", wrong.c_str(),
                            result.sender_status == 0 ? "sender" : "receiver");
      } else {
        result.outcome = Outcome::Failed;
        result.why = wrong.empty() ? "failed with every file intact" : wrong;
      }
    }
    if (keep_messages) {
      std::printf("--- sender (%d):\n%s%s\n--- receiver (%d):\n%s%s\n", result.sender_status,
                  slurp(dir + "/s.err").c_str(), slurp(src + "/kwlog").c_str(), result.receiver_status,
                  slurp(dir + "/r.err").c_str(), slurp(dst + "/gwlog").c_str());
    }
  }
  child_process::signal_child(cable_child, SIGTERM);
  (void)child_process::wait_until(cable_child, Clock::now() + std::chrono::seconds(5));
  if (keep_messages) {
    // A replay keeps what was sent and what arrived, to be compared.
    std::printf("--- kept in %s (src, dst)\n", dir.c_str());
    return result;
  }
  std::string clean = "rm -rf '" + dir + "'";
  if (std::system(clean.c_str()) != 0) std::fprintf(stderr, "soak: could not remove %s\n", dir.c_str());
  return result;
}

const char* outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Intact: return "intact";
    case Outcome::Failed: return "failed cleanly";
    case Outcome::Damaged: return "DAMAGED, REPORTED AS SUCCESS";
    case Outcome::Hung: return "HUNG";
  }
  return "";
}

void print_run(const Result& r) {
  std::printf("  seed %-20llu %-14s %4ld ppm  %8zu bytes %3zu files  %7.2f s  sender %d receiver %d  %s%s%s\n",
              static_cast<unsigned long long>(r.plan.seed), kProtocols[r.plan.protocol].name, kRates[r.plan.rate],
              r.plan.bytes, r.plan.files.size(), r.seconds, r.sender_status, r.receiver_status, outcome_name(r.outcome),
              r.why.empty() ? "" : ": ", r.why.c_str());
  std::string faults;
  for (const std::string& c : r.plan.cable) faults += " " + c;
  if (r.outcome != Outcome::Intact) std::printf("        null-modem%s\n", faults.c_str());
}

// A clean run's time for `bytes` with one protocol: a + b * bytes, a time
// to start and a time per byte, neither below 0, and never below the
// quickest clean run of the whole soak, whatever its protocol (no pair of
// programs was seen to start and end quicker), so that an empty file never
// expects 0.  With fewer than kFitRuns clean runs of the protocol there is
// nothing to compare with (`known` false): one run fixes no line, and two
// fix one that nothing checks.
//
// a and b make the clean runs' own slowdowns as near 1 as a line can: they
// minimise the sum of squared relative errors, ((t - a - b * bytes) / t)^2
// over the clean runs (least squares weighted by 1 / t^2), so that a few
// large files do not decide the line for the many small ones.  When the
// unbounded line has a negative start or slope (a few clean runs, the short
// ones slowed by the others running beside them), the best line within the
// bounds lies on one of them: it is the better of the two one-parameter
// fits, a constant and a line through 0, each within the bounds as times
// and sizes are not negative.
constexpr std::size_t kFitRuns = 3;

struct Fit {
  bool known = false;
  double a = 0, b = 0;
  double least = 0;  // seconds of the quickest clean run of any protocol
};

double expected_seconds(const Fit& f, std::size_t bytes) {
  return std::max(f.a + f.b * static_cast<double>(bytes), f.least);
}

double relative_error(const std::vector<Result>& clean, double a, double b) {
  double e = 0;
  for (const Result& r : clean) {
    double d = (r.seconds - (a + b * static_cast<double>(r.plan.bytes))) / r.seconds;
    e += d * d;
  }
  return e;
}

Fit fit(const std::vector<Result>& clean, double least) {
  Fit f;
  if (clean.size() < kFitRuns) return f;
  f.known = true;
  f.least = least;
  double s = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;  // sums weighted by 1 / t^2
  for (const Result& r : clean) {
    double x = static_cast<double>(r.plan.bytes), y = r.seconds, w = 1 / (y * y);
    s += w;
    sx += w * x;
    sy += w * y;
    sxx += w * x * x;
    sxy += w * x * y;
  }
  double d = s * sxx - sx * sx;
  if (d > 0) {
    f.b = (s * sxy - sx * sy) / d;
    f.a = (sy - f.b * sx) / s;
    if (f.a >= 0 && f.b >= 0) return f;
  }
  double constant = sy / s;
  double through_zero = sxx > 0 ? sxy / sxx : 0;
  bool flat = relative_error(clean, constant, 0) <= relative_error(clean, 0, through_zero);
  f.a = flat ? constant : 0;
  f.b = flat ? 0 : through_zero;
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 2000, jobs = 8, max_ppm = 1000;
  uint64_t seed = 1;
  long long replay = -1;
  int c;
  while ((c = getopt(argc, argv, "n:j:s:l:m:r:vh")) != -1) {
    switch (c) {
      case 'n': runs = std::atol(optarg); break;
      case 'j': jobs = std::atol(optarg); break;
      case 's': seed = std::strtoull(optarg, nullptr, 10); break;
      case 'l': LimitSeconds = std::atoi(optarg); break;
      case 'm': max_ppm = std::atol(optarg); break;
      case 'r': replay = std::atoll(optarg); break;
      case 'v': Verbose = 1; break;
      default: std::fputs(kUsage, stderr); return 2;
    }
  }
  if (runs < 1 || jobs < 1 || LimitSeconds < 1 || optind != argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  Bin = std::string(self).substr(0, std::string(self).rfind('/'));
  signal(SIGPIPE, SIG_IGN);

  // A run's seed says which cell of the table it belongs to.
  auto cell_of = [](uint64_t s) { return static_cast<int>((s >> 8) % (kProtocolCount * kRateCount)); };
  if (replay >= 0) {
    uint64_t s = static_cast<uint64_t>(replay);
    int cell = cell_of(s);
    Result r = run(make_plan(s, cell / kRateCount, cell % kRateCount), true);
    print_run(r);
    return r.outcome == Outcome::Damaged || r.outcome == Outcome::Hung ? 1 : 0;
  }

  // Seeds spread evenly over the cells.
  std::vector<uint64_t> seeds;
  Random r{seed};
  std::vector<long> per_cell(kProtocolCount * kRateCount, 0);
  while (static_cast<long>(seeds.size()) < runs) {
    uint64_t s = r.next() & 0x7fffffffffffull;
    int cell = cell_of(s);
    if (kRates[cell % kRateCount] > max_ppm) continue;
    long cells = 0;
    for (int k = 0; k < kProtocolCount * kRateCount; ++k) cells += kRates[k % kRateCount] <= max_ppm ? 1 : 0;
    long most = (runs + cells - 1) / cells;
    if (per_cell[cell] >= most) continue;
    ++per_cell[cell];
    seeds.push_back(s);
  }
  std::printf("soak: %ld transfers, %ld at a time, seed %llu\n", runs, jobs, static_cast<unsigned long long>(seed));
  std::fflush(stdout);

  std::vector<Result> results(seeds.size());
  std::atomic<std::size_t> next{0};
  std::mutex print;
  auto begin = Clock::now();
  std::vector<std::thread> workers;
  for (long j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < seeds.size(); i = next++) {
        int cell = cell_of(seeds[i]);
        results[i] = run(make_plan(seeds[i], cell / kRateCount, cell % kRateCount), false);
        if (Verbose != 0 || results[i].outcome == Outcome::Damaged || results[i].outcome == Outcome::Hung) {
          std::lock_guard<std::mutex> lock(print);
          print_run(results[i]);
          std::fflush(stdout);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  double total = std::chrono::duration<double>(Clock::now() - begin).count();

  std::printf("\n%-14s %6s %6s %7s %7s %8s %6s %10s\n", "protocol", "ppm", "runs", "intact", "failed", "damaged",
              "hung", "slowdown");
  int bad = 0;
  std::vector<Result> failed_runs;
  double least = 0;  // the quickest clean run of any protocol
  for (const Result& res : results) {
    bool clean = res.plan.rate == 0 && res.outcome == Outcome::Intact;
    if (clean && (least == 0 || res.seconds < least)) least = res.seconds;
  }
  for (int p = 0; p < kProtocolCount; ++p) {
    std::vector<Result> clean;
    for (const Result& res : results) {
      if (res.plan.protocol == p && res.plan.rate == 0 && res.outcome == Outcome::Intact) clean.push_back(res);
    }
    Fit f = fit(clean, least);
    for (int k = 0; k < kRateCount; ++k) {
      if (kRates[k] > max_ppm) continue;
      int count = 0, intact = 0, failed = 0, damaged = 0, hung = 0;
      std::vector<double> slowdowns;
      for (const Result& res : results) {
        if (res.plan.protocol != p || res.plan.rate != k) continue;
        ++count;
        switch (res.outcome) {
          case Outcome::Intact: ++intact; break;
          case Outcome::Failed:
            ++failed;
            failed_runs.push_back(res);
            break;
          case Outcome::Damaged: ++damaged; break;
          case Outcome::Hung: ++hung; break;
        }
        double expected = expected_seconds(f, res.plan.bytes);
        if (res.outcome == Outcome::Intact && f.known && expected > 0) slowdowns.push_back(res.seconds / expected);
      }
      bad += damaged + hung;
      std::string slowdown = slowdowns.empty() ? "-" : format("%.2fx", median(slowdowns));
      std::printf("%-14s %6ld %6d %7d %7d %8d %6d %10s\n", kProtocols[p].name, kRates[k], count, intact, failed,
                  damaged, hung, slowdown.c_str());
    }
  }
  std::printf("\n%zu transfers in %.0f s\n", results.size(), total);
  if (!failed_runs.empty()) {
    std::printf("\nruns that failed cleanly (replay one with -r SEED):\n");
    std::size_t shown = 0;
    for (const Result& res : failed_runs) {
      if (++shown > 40) {
        std::printf("  ... and %zu more\n", failed_runs.size() - 40);
        break;
      }
      print_run(res);
    }
  }
  if (bad != 0) {
    std::printf("\nsoak: FAILED - %d runs damaged or hung (listed above)\n", bad);
    return 1;
  }
  std::printf("\nsoak: no damaged file was ever reported as success, and every run ended on its own\n");
  return 0;
}
