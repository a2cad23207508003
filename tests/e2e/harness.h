// SPDX-License-Identifier: MIT
// The end-to-end harness: a sender and a receiver, the real programs, each
// on one end of the virtual null-modem (with its options: pacing, faults, a
// trace) and in its own directory, waited for with a bound; then, for each
// file sent, whether it arrived intact, damaged or not at all, and the rule
// every run must keep: each file intact, or the run failed.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cable.h"
#include "tests/support/hexdump.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"

namespace harness {

struct Side {
  std::string program;            // kw, kj, kf, gw, gj, gf: the name it is started under
  std::vector<std::string> args;  // after -P <its end>
  std::string dir;
};

struct Outcome {
  ProgramResult sender, receiver;
  double sender_seconds = -1, receiver_seconds = -1;  // from the start of the pair to each one's end
};

// How a pair runs, besides its two sides.
struct Run {
  std::vector<std::string> cable;  // the null-modem's options
  int limit_ms = 60000;            // each program is waited for at most this long, then killed
  // The receiver first (it calls until a sender answers); otherwise the
  // sender first, and the receiver once the sender waits on its line.
  bool receiver_first = false;
  // Runs while both programs do (a signal, a kill, a change to a file).
  std::function<void(Program& sender, Program& receiver)> during;
};

inline Outcome transfer(const Side& sender, const Side& receiver, const Run& how) {
  Cable cable = start_cable(how.cable);
  std::vector<std::string> sender_args = {"-P", cable.b};
  sender_args.insert(sender_args.end(), sender.args.begin(), sender.args.end());
  std::vector<std::string> receiver_args = {"-P", cable.a};
  receiver_args.insert(receiver_args.end(), receiver.args.begin(), receiver.args.end());
  const std::string bin = KWGW_BIN_DIR;
  auto begin = std::chrono::steady_clock::now();
  Program s, r;
  if (how.receiver_first) {
    r = start_program(bin + "/" + receiver.program, receiver_args, receiver.dir);
    s = start_program(bin + "/" + sender.program, sender_args, sender.dir);
  } else {
    s = start_program(bin + "/" + sender.program, sender_args, sender.dir);
    EXPECT_TRUE(wait_for::waits_on_line(s.pid, 10000)) << "the sender waits for the receiver";
    r = start_program(bin + "/" + receiver.program, receiver_args, receiver.dir);
  }
  if (how.during) how.during(s, r);
  Outcome outcome;
  // Whichever ends first is timed first.
  std::thread sender_wait([&] {
    outcome.sender = wait_program(s, how.limit_ms);
    outcome.sender_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  });
  outcome.receiver = wait_program(r, how.limit_ms);
  outcome.receiver_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  sender_wait.join();
  (void)stop_cable(cable);
  return outcome;
}

// The usual pair: the sender first, over the null-modem with `cable_args`.
inline Outcome transfer(const std::vector<std::string>& cable_args, const Side& sender, const Side& receiver,
                        int limit_ms = 60000) {
  Run how;
  how.cable = cable_args;
  how.limit_ms = limit_ms;
  return transfer(sender, receiver, how);
}

// `size` bytes of a seeded pseudo-random sequence.
inline std::string random_bytes(std::size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

inline void set_mtime(const std::string& path, long seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

inline long mtime_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

inline bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A file as it must arrive: its name, its bytes and, where the protocol
// carries it, its modification time (-1: not checked).
struct SentFile {
  std::string name, data;
  long mtime = -1;
};

// "f<index>_<size>": says which case a file left behind by a failure was.
inline std::string name_of_file(std::size_t index, std::size_t size) {
  char name[64];
  std::snprintf(name, sizeof name, "f%zu_%zu", index, size);
  return name;
}

// Files of `sizes` with seeded contents and times, made in `dir`.
inline std::vector<SentFile> make_files(const std::string& dir, const std::vector<std::size_t>& sizes, uint32_t seed) {
  std::vector<SentFile> files;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SentFile f{name_of_file(i, sizes[i]), random_bytes(sizes[i], seed + static_cast<uint32_t>(i)),
               1000000000L + static_cast<long>(i) * 86399L};
    write_file(dir + "/" + f.name, f.data);
    set_mtime(dir + "/" + f.name, f.mtime);
    files.push_back(f);
  }
  return files;
}

inline std::vector<std::string> names_of(const std::vector<SentFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  return names;
}

// `args`, then the names of `files`.
inline std::vector<std::string> with_files(std::vector<std::string> args, const std::vector<SentFile>& files) {
  for (const auto& name : names_of(files)) args.push_back(name);
  return args;
}

enum class Arrival { Intact, Damaged, Missing };

inline const char* arrival_name(Arrival a) {
  switch (a) {
    case Arrival::Intact: return "intact";
    case Arrival::Damaged: return "damaged";
    case Arrival::Missing: return "missing";
  }
  return "?";
}

struct Arrived {
  std::string name;
  Arrival arrival = Arrival::Missing;
  std::string why;  // for a damaged file: the first differing byte, or the time
};

// How each of `files` arrived in `dir`.
inline std::vector<Arrived> arrivals(const std::string& dir, const std::vector<SentFile>& files) {
  std::vector<Arrived> out;
  for (const SentFile& f : files) {
    Arrived a{f.name, Arrival::Missing, ""};
    const std::string path = dir + "/" + f.name;
    if (exists(path)) {
      ::testing::AssertionResult same = same_bytes(bytes(f.data), bytes(read_file(path)));
      a.arrival = Arrival::Intact;
      if (!same) {
        a.arrival = Arrival::Damaged;
        a.why = same.message();
      } else if (f.mtime >= 0 && mtime_of(path) != f.mtime) {
        a.arrival = Arrival::Damaged;
        a.why = "time " + std::to_string(mtime_of(path)) + ", sent with " + std::to_string(f.mtime);
      }
    }
    out.push_back(a);
  }
  return out;
}

// Every file of `files` is in `dir` byte for byte, with its time.
inline void expect_arrived(const std::string& dir, const std::vector<SentFile>& files) {
  for (const Arrived& a : arrivals(dir, files)) {
    EXPECT_EQ(a.arrival, Arrival::Intact) << a.name << " " << arrival_name(a.arrival) << "\n" << a.why;
  }
}

// The rule of a run over a faulty line: neither program is still running at
// the bound, each ends with 0 or 128; when the receiver reports success the
// sender does too and every file is intact; when the receiver failed, every
// file before the last one present is intact (that one may be the file cut
// off).  Whether the receiver reported success.
inline bool expect_intact_or_failed(const Outcome& o, const std::vector<Arrived>& files) {
  const ProgramResult& r = o.receiver;
  EXPECT_FALSE(r.timed_out);
  EXPECT_FALSE(o.sender.timed_out);
  EXPECT_TRUE(r.status == 0 || r.status == 128) << r.status << "\n" << r.err;
  EXPECT_TRUE(o.sender.status == 0 || o.sender.status == 128) << o.sender.err;
  std::size_t present = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (files[k].arrival != Arrival::Missing) present = k + 1;
  }
  std::size_t complete = r.status == 0 ? files.size() : (present > 0 ? present - 1 : 0);
  if (r.status == 0) {
    EXPECT_EQ(o.sender.status, 0);
    EXPECT_EQ(present, files.size());
  }
  for (std::size_t k = 0; k < complete; ++k) {
    EXPECT_EQ(files[k].arrival, Arrival::Intact)
        << files[k].name << " " << arrival_name(files[k].arrival) << "\n"
        << files[k].why;
  }
  return r.status == 0;
}

// A transfer of a table that runs at the same time as the others, each over
// its own null-modem.
struct AtOnce {
  std::string name;  // for the messages
  std::vector<std::string> cable;
  Side sender, receiver;
  std::vector<SentFile> files;  // what the sender sends, to be found at the receiver
  int limit_ms = 60000;
  Outcome outcome = {};
};

// Runs every transfer of `runs` at once and fills in their outcomes.
inline void transfer_at_once(std::vector<AtOnce>& runs) {
  std::vector<std::thread> threads;
  for (AtOnce& run : runs) {
    threads.emplace_back([&run] { run.outcome = transfer(run.cable, run.sender, run.receiver, run.limit_ms); });
  }
  for (auto& t : threads) t.join();
}

// The runs over faulty lines: each keeps expect_intact_or_failed's rule.
struct Tally {
  int retried = 0;    // the receiver reported a retry or a bad CRC
  int succeeded = 0;  // the receiver reported success
};
inline Tally expect_each_intact_or_failed(const std::vector<AtOnce>& runs) {
  Tally tally;
  for (const AtOnce& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string& err = run.outcome.receiver.err;
    if (err.find("Retry") != std::string::npos || err.find("Bad CRC") != std::string::npos) ++tally.retried;
    if (expect_intact_or_failed(run.outcome, arrivals(run.receiver.dir, run.files))) ++tally.succeeded;
  }
  return tally;
}

}  // namespace harness
