// SPDX-License-Identifier: MIT
// A virtual null-modem cable: two pseudo-terminals whose slave ends behave
// like the two ends of one serial line.  Bytes written on one slave come out
// of the other, optionally paced like a real line, delayed, and damaged by
// seeded, reproducible faults.  For the tests and the demo.
//
// The two slave paths are printed on standard output, one a line (end A
// first), then the cable runs until SIGTERM or SIGINT, or for -t seconds.
// The slave ends are held open here, so a program that closes its port does
// not hang up the line.
//
// Pacing: each direction is a UART sending 10 bits a byte.  A byte leaves no
// earlier than the slot after the previous one, and no more than the UART's
// buffer (-q bytes) is read ahead of the line, so a writer feels the line's
// speed through the pseudo-terminal's own flow control.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "nullmodem_timing.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr std::size_t kChunk = 4096;           // bytes moved by one read or write
constexpr std::size_t kQueueLimit = 1u << 20;  // bytes held for delivery at most (delay line)
constexpr int kMillion = 1000000;

const char* const kUsage =
    "usage: nullmodem [options]\n"
    "A virtual null-modem: prints the slave devices of end A and end B, one a\n"
    "line, then copies bytes between them until SIGTERM/SIGINT.\n"
    "  -b BPS     pace each direction like a line at BPS bit/s (10 bits a byte);\n"
    "             0 = as fast as possible (default 0)\n"
    "  -q N       UART buffer: bytes read ahead of the line when paced, 1..4096 (default 16)\n"
    "  -l MS      one-way delay added to every byte, milliseconds (default 0)\n"
    "  -s SEED    seed of the fault generator (default 1); same seed, same faults\n"
    "  -f PPM     bit flips: chance per byte in parts per million that one bit flips\n"
    "  -x PPM     dropped bytes, parts per million\n"
    "  -i PPM     inserted bytes (a random byte after this one), parts per million\n"
    "  -r PPM     bursts: chance per byte that a burst of random bytes follows it\n"
    "  -R N       length of a burst, bytes (default 16)\n"
    "  -k N       the line goes dead (both ways) once N bytes passed a faulty direction\n"
    "  -w DIR     directions that get the faults: ab (A to B), ba (B to A), both (default)\n"
    "  -t SEC     end after SEC seconds (default: run until killed)\n"
    "  -T PREFIX  trace: the bytes each end writes go to PREFIX.ab and PREFIX.ba\n"
    "  -m FILE    timing trace: a record for every move of bytes (tools/nullmodem_timing.h)\n"
    "  -h         this text\n";

volatile sig_atomic_t Stop = 0;

void on_stop(int) { Stop = 1; }

int64_t now_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

// splitmix64: small, and the same sequence on every platform.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  bool chance(long ppm) { return ppm > 0 && static_cast<long>(next() % kMillion) < ppm; }
};

struct Options {
  long bps = 0;
  long uart = 16;
  long delay_ms = 0;
  uint64_t seed = 1;
  long flip_ppm = 0, drop_ppm = 0, insert_ppm = 0, burst_ppm = 0;
  long burst_length = 16;
  long dead_after = -1;
  bool fault_ab = true, fault_ba = true;
  long max_seconds = 0;
  const char* trace = nullptr;
  const char* timing = nullptr;
};

struct Slot {
  uint8_t byte;
  int64_t sent_ns;  // the UART has sent the byte's last bit
  int64_t due_ns;   // the far end may read it
};

struct Direction {
  int from = -1, to = -1;  // master descriptors
  bool faulty = false;
  Random random{0};
  uint64_t passed = 0;  // bytes taken from the writer
  int64_t line_free_ns = 0;
  std::deque<Slot> queue;
  std::FILE* trace = nullptr;  // what the writer wrote, before any fault
  uint8_t direction = 0;       // nullmodem_timing::Direction
};

std::FILE* Timing = nullptr;  // the timing trace of -m, or nullptr

void record_move(const Direction& d, nullmodem_timing::Move move, std::size_t count, int64_t now) {
  if (Timing == nullptr || count == 0) return;
  nullmodem_timing::Record r = {now, static_cast<uint32_t>(count), d.direction, move, {0, 0}};
  std::fwrite(&r, sizeof r, 1, Timing);
}

bool Dead = false;

bool parse_number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

bool parse_options(int argc, char** argv, Options* o) {
  int c;
  long v;
  while ((c = getopt(argc, argv, "b:q:l:s:f:x:i:r:R:k:w:t:T:m:h")) != -1) {
    bool ok = true;
    switch (c) {
      case 'b': ok = parse_number(optarg, 0, 100000000, &o->bps); break;
      case 'q': ok = parse_number(optarg, 1, static_cast<long>(kChunk), &o->uart); break;
      case 'l': ok = parse_number(optarg, 0, 600000, &o->delay_ms); break;
      case 's':
        ok = parse_number(optarg, 0, 0x7fffffffL, &v);
        o->seed = static_cast<uint64_t>(v);
        break;
      case 'f': ok = parse_number(optarg, 0, kMillion, &o->flip_ppm); break;
      case 'x': ok = parse_number(optarg, 0, kMillion, &o->drop_ppm); break;
      case 'i': ok = parse_number(optarg, 0, kMillion, &o->insert_ppm); break;
      case 'r': ok = parse_number(optarg, 0, kMillion, &o->burst_ppm); break;
      case 'R': ok = parse_number(optarg, 1, 65536, &o->burst_length); break;
      case 'k': ok = parse_number(optarg, 0, 0x7fffffffL, &o->dead_after); break;
      case 'w':
        if (std::strcmp(optarg, "ab") == 0) {
          o->fault_ab = true, o->fault_ba = false;
        } else if (std::strcmp(optarg, "ba") == 0) {
          o->fault_ab = false, o->fault_ba = true;
        } else if (std::strcmp(optarg, "both") == 0) {
          o->fault_ab = o->fault_ba = true;
        } else {
          ok = false;
        }
        break;
      case 't': ok = parse_number(optarg, 1, 86400 * 365L, &o->max_seconds); break;
      case 'T': o->trace = optarg; break;
      case 'm': o->timing = optarg; break;
      default: ok = false; break;
    }
    if (!ok || c == 'h') return false;
  }
  return optind == argc;
}

void make_raw(int fd) {
  struct termios t;
  if (tcgetattr(fd, &t) != 0) return;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

// One pseudo-terminal: the master (returned) and our own open slave end.
int open_end(int* slave_keep, char* path, std::size_t path_size) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  if (name == nullptr) return -1;
  std::snprintf(path, path_size, "%s", name);
  *slave_keep = open(path, O_RDWR | O_NOCTTY);
  if (*slave_keep < 0) return -1;
  make_raw(*slave_keep);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

// Bytes taken in but not yet on the line (the UART's occupancy).
std::size_t in_uart(const Direction& d, int64_t now) {
  std::size_t n = 0;
  for (auto it = d.queue.rbegin(); it != d.queue.rend() && it->sent_ns > now; ++it) ++n;
  return n;
}

void enqueue(Direction& d, uint8_t byte, const Options& o, int64_t now) {
  int64_t byte_ns = o.bps > 0 ? 10 * kNsPerSecond / o.bps : 0;
  int64_t start = d.line_free_ns > now ? d.line_free_ns : now;
  d.line_free_ns = start + byte_ns;
  d.queue.push_back(Slot{byte, d.line_free_ns, d.line_free_ns + o.delay_ms * 1000000});
}

void take_in(Direction& d, const uint8_t* bytes, std::size_t count, const Options& o, int64_t now) {
  record_move(d, nullmodem_timing::kTaken, count, now);
  if (d.trace != nullptr) {
    std::fwrite(bytes, 1, count, d.trace);
    std::fflush(d.trace);
  }
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (Dead) return;
    if (d.faulty && o.dead_after >= 0 && d.passed >= static_cast<uint64_t>(o.dead_after)) {
      Dead = true;
      return;
    }
    ++d.passed;
    if (!d.faulty) {
      enqueue(d, b, o, now);
      continue;
    }
    // Every byte draws the same number of random values, so the faults
    // depend only on the seed and the byte's position in its direction.
    bool drop = d.random.chance(o.drop_ppm);
    bool flip = d.random.chance(o.flip_ppm);
    uint64_t bit = d.random.next() % 8;
    bool insert = d.random.chance(o.insert_ppm);
    uint64_t inserted = d.random.next();
    bool burst = d.random.chance(o.burst_ppm);
    if (drop) continue;
    if (flip) b = static_cast<uint8_t>(b ^ (1u << bit));
    enqueue(d, b, o, now);
    if (insert) enqueue(d, static_cast<uint8_t>(inserted), o, now);
    if (burst) {
      for (long k = 0; k < o.burst_length; ++k) enqueue(d, static_cast<uint8_t>(d.random.next()), o, now);
    }
  }
}

// Hands the bytes that are due to the far end, as many as it takes now.
void deliver(Direction& d, int64_t now) {
  uint8_t buffer[kChunk];
  while (!d.queue.empty() && d.queue.front().due_ns <= now) {
    std::size_t n = 0;
    for (auto it = d.queue.begin(); it != d.queue.end() && n < kChunk && it->due_ns <= now; ++it) {
      buffer[n++] = it->byte;
    }
    ssize_t w = write(d.to, buffer, n);
    if (w <= 0) return;  // full (or momentarily failing): try again later
    record_move(d, nullmodem_timing::kHanded, static_cast<std::size_t>(w), now_ns());
    d.queue.erase(d.queue.begin(), d.queue.begin() + w);
    if (static_cast<std::size_t>(w) < n) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse_options(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Wake-ups on time to the microsecond: the default slack of a timer is
  // several byte times at a megabit.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  char path_a[256], path_b[256];
  int keep_a = -1, keep_b = -1;
  int master_a = open_end(&keep_a, path_a, sizeof path_a);
  int master_b = open_end(&keep_b, path_b, sizeof path_b);
  if (master_a < 0 || master_b < 0) {
    std::fprintf(stderr, "nullmodem: cannot create the pseudo-terminals: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%s\n%s\n", path_a, path_b);
  std::fflush(stdout);

  Direction dirs[2];
  dirs[0].from = master_a, dirs[0].to = master_b, dirs[0].faulty = o.fault_ab;
  dirs[1].from = master_b, dirs[1].to = master_a, dirs[1].faulty = o.fault_ba;
  dirs[0].random.state = o.seed * 2 + 1;
  dirs[1].random.state = o.seed * 2 + 2;
  dirs[0].direction = nullmodem_timing::kAtoB;
  dirs[1].direction = nullmodem_timing::kBtoA;
  if (o.timing != nullptr) {
    Timing = std::fopen(o.timing, "wb");
    if (Timing == nullptr) {
      std::fprintf(stderr, "nullmodem: cannot write the timing trace %s: %s\n", o.timing, std::strerror(errno));
      return 1;
    }
  }
  if (o.trace != nullptr) {
    std::string prefix = o.trace;
    dirs[0].trace = std::fopen((prefix + ".ab").c_str(), "wb");
    dirs[1].trace = std::fopen((prefix + ".ba").c_str(), "wb");
    if (dirs[0].trace == nullptr || dirs[1].trace == nullptr) {
      std::fprintf(stderr, "nullmodem: cannot write the trace %s: %s\n", o.trace, std::strerror(errno));
      return 1;
    }
  }
  bool any_fault = o.flip_ppm || o.drop_ppm || o.insert_ppm || o.burst_ppm || o.dead_after >= 0;
  if (!any_fault) dirs[0].faulty = dirs[1].faulty = false;

  int64_t end_ns = o.max_seconds > 0 ? now_ns() + o.max_seconds * kNsPerSecond : 0;
  uint8_t buffer[kChunk];
  while (!Stop) {
    int64_t now = now_ns();
    if (end_ns != 0 && now >= end_ns) break;
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    int64_t wake = end_ns != 0 ? end_ns : now + kNsPerSecond;
    int top = 0;
    for (Direction& d : dirs) {
      deliver(d, now);
      if (!d.queue.empty()) {
        if (d.queue.front().due_ns <= now) {
          FD_SET(d.to, &writable);  // the far end is full: wait until it drains
          if (d.to > top) top = d.to;
        } else if (d.queue.front().due_ns < wake) {
          wake = d.queue.front().due_ns;
        }
      }
      std::size_t room = o.bps > 0 ? static_cast<std::size_t>(o.uart) : kChunk;
      std::size_t busy = o.bps > 0 ? in_uart(d, now) : 0;
      if (d.queue.size() >= kQueueLimit) busy = room;
      // As a UART's driver does, the buffer is topped up once it is half
      // empty, not byte by byte: a wake-up for every byte would lose line
      // time to the scheduler at high rates.
      std::size_t refill_at = room / 2;
      if (busy <= refill_at) {
        FD_SET(d.from, &readable);
        if (d.from > top) top = d.from;
      } else {
        const Slot& next = d.queue[d.queue.size() - refill_at - 1];
        if (next.sent_ns < wake) wake = next.sent_ns;
      }
    }
    int64_t wait = wake - now;
    if (wait < 0) wait = 0;
    struct timespec ts = {static_cast<time_t>(wait / kNsPerSecond), static_cast<long>(wait % kNsPerSecond)};
    int r = pselect(top + 1, &readable, &writable, nullptr, &ts, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "nullmodem: select: %s\n", std::strerror(errno));
      return 1;
    }
    now = now_ns();
    for (Direction& d : dirs) {
      if (!FD_ISSET(d.from, &readable)) continue;
      std::size_t busy = o.bps > 0 ? in_uart(d, now) : 0;
      std::size_t room = o.bps > 0 ? static_cast<std::size_t>(o.uart) : kChunk;
      if (busy >= room) continue;
      room -= busy;
      ssize_t n = read(d.from, buffer, room);
      if (n > 0) take_in(d, buffer, static_cast<std::size_t>(n), o, now);
    }
  }
  if (Timing != nullptr) std::fclose(Timing);
  close(keep_a);
  close(keep_b);
  close(master_a);
  close(master_b);
  return 0;
}
