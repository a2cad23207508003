// SPDX-License-Identifier: MIT
// How each protocol ends when the far end or the line goes away: a killed
// sender or receiver, a line cut after so many bytes in each phase of a
// transfer, a line silent from the start, a file that changes while it is
// sent.  Every case ends on its own, with the status the programs give for
// it, within the waits that bound it (one second at a receiver, five at a
// sender, where those are settings).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/wait_for.h"

namespace {

using namespace harness;
using Seconds = std::chrono::duration<double>;

using Ends = harness::Outcome;

// The receiver first, then the sender, each on its end; `during` runs while
// they do.  Each is waited for at most `limit_ms`.
Ends run_pair(const std::vector<std::string>& cable_args, const std::string& sender,
              std::vector<std::string> sender_args, const std::string& from, const std::string& receiver,
              std::vector<std::string> receiver_args, const std::string& to, int limit_ms,
              const std::function<void(Program&, Program&)>& during = {}) {
  return transfer({.program = sender, .args = sender_args, .dir = from},
                  {.program = receiver, .args = receiver_args, .dir = to},
                  {.cable = cable_args, .limit_ms = limit_ms, .receiver_first = true, .during = during});
}

struct Protocol {
  const char* name;
  const char* sender;
  const char* receiver;
  bool receiver_names_file;  // gf takes the file's name
};

const Protocol kZmodem = {"ZMODEM", "kw", "gw", false};
const Protocol kYmodem = {"YMODEM", "kj", "gj", false};
const Protocol kXmodem = {"XMODEM", "kf", "gf", true};

// Where a clean transfer's sender-to-receiver bytes reach each phase, found
// in the trace of a clean run.
struct Phases {
  std::size_t offer = 0, data = 0, end_of_file = 0, session_end = 0, total = 0;
};

std::size_t find(const std::string& hay, const std::string& needle, std::size_t from = 0) {
  std::size_t at = hay.find(needle, from);
  return at == std::string::npos ? hay.size() : at;
}

Phases phases_of(const Protocol& p, const std::string& from, const std::string& file) {
  const std::string to = make_temp_dir(), trace = make_temp_dir() + "/trace";
  std::vector<std::string> receiver_args = {"-t", "10"};
  if (p.receiver_names_file) receiver_args.push_back(file);
  Ends clean = run_pair({"-T", trace}, p.sender, {"-t", "50", file}, from, p.receiver, receiver_args, to, 60000);
  EXPECT_EQ(clean.sender.status, 0) << p.name << clean.sender.err;
  EXPECT_EQ(clean.receiver.status, 0) << p.name << clean.receiver.err;
  // The cable's end B is the sender's: what it wrote is the B-to-A trace.
  std::string sent = read_file(trace + ".ba");
  Phases ph;
  ph.total = sent.size();
  if (std::string(p.name) == "ZMODEM") {
    ph.offer = find(sent, std::string("*\x18"
                                      "C\x04",
                                      4));
    ph.data = find(sent, std::string("*\x18"
                                     "C\x0a",
                                     4));
    ph.end_of_file = find(sent, std::string("*\x18"
                                            "C\x0b",
                                            4));
    ph.session_end = find(sent,
                          "**\x18"
                          "B08");
  } else {
    // kj sends 1024-byte blocks (STX), kf 128-byte ones (SOH).
    std::string first_data(p.name == std::string("YMODEM") ? "\x02\x01\xfe" : "\x01\x01\xfe", 3);
    ph.offer = 0;
    ph.data = find(sent, first_data);
    ph.end_of_file = sent.rfind('\x04');
    ph.session_end = ph.end_of_file + 1;
  }
  return ph;
}

struct CutCase {
  std::string name;
  const Protocol* protocol;
  long cut;  // bytes from sender to receiver before the line dies
  int sender_status, receiver_status;
};

// The line dies (both ways) in each phase: both programs end, with failure
// unless the files were all through; the time each takes is bounded by its
// own waits.
TEST(FaultScenarios, LineCutInEachPhase_Slow) {
  const std::string from = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {20000}, 4242);
  std::vector<CutCase> cases;
  for (const Protocol* p : {&kZmodem, &kYmodem, &kXmodem}) {
    Phases ph = phases_of(*p, from, files[0].name);
    cases.push_back({std::string(p->name) + " at the start", p, 2, 128, 128});
    if (p == &kZmodem) cases.push_back({std::string(p->name) + " in the offer", p, long(ph.offer) + 3, 128, 128});
    cases.push_back({std::string(p->name) + " in the data", p, long(ph.data + (ph.end_of_file - ph.data) / 2), 128,
                     128});
    cases.push_back({std::string(p->name) + " at the end of the file", p, long(ph.end_of_file), 128, 128});
    // After the last file only the session's end is cut: the data is all
    // through, the sender done, the receiver left waiting for more.
    if (p == &kZmodem) cases.push_back({"ZMODEM at the session's end", p, long(ph.session_end) + 3, 0, 128});
  }
  struct Run {
    CutCase c;
    std::string to;
    Ends ends;
  };
  std::vector<Run> runs;
  for (const CutCase& c : cases) runs.push_back({c, make_temp_dir(), {}});
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    threads.emplace_back([&run, &from, &files] {
      std::vector<std::string> receiver_args = {"-t", "10"};
      if (run.c.protocol->receiver_names_file) receiver_args.push_back(files[0].name);
      run.ends = run_pair({"-w", "ba", "-k", std::to_string(run.c.cut)}, run.c.protocol->sender,
                          {"-t", "50", files[0].name}, from, run.c.protocol->receiver, receiver_args, run.to, 150000);
    });
  }
  for (auto& t : threads) t.join();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.c.name + " (cut at " + std::to_string(run.c.cut) + ")");
    EXPECT_FALSE(run.ends.sender.timed_out);
    EXPECT_FALSE(run.ends.receiver.timed_out);
    EXPECT_EQ(run.ends.sender.status, run.c.sender_status) << run.ends.sender.err;
    EXPECT_EQ(run.ends.receiver.status, run.c.receiver_status) << run.ends.receiver.err;
    // The longest waits: the sender's 80 s for a receiver that never asks,
    // the XMODEM receiver's five passes of 13 s for a first block.
    EXPECT_LT(run.ends.sender_seconds, 95);
    EXPECT_LT(run.ends.receiver_seconds, 75);
    if (run.c.sender_status == 0) {
      EXPECT_TRUE(same_bytes(bytes(files[0].data), bytes(read_file(run.to + "/" + files[0].name))));
    }
    std::printf("  %-34s cut %6ld: sender %3d after %5.1f s, receiver %3d after %5.1f s\n", run.c.name.c_str(),
                run.c.cut, run.ends.sender.status, run.ends.sender_seconds, run.ends.receiver.status,
                run.ends.receiver_seconds);
  }
}

struct KillCase {
  const char* name;
  const Protocol* protocol;
  bool kill_sender;  // else the receiver
  int survivor_status;
  double within;  // seconds the survivor may take after the kill
};

// One program killed while the data flows: the other ends with 128 within
// its waits (the ZMODEM sender asks a silent receiver twice, a time-out of
// 5 s each, before the file fails); the receiver keeps the partial file
// (restricted mode removes it, see the receiver's clean-up tests).
TEST(FaultScenarios, KilledPeer_Slow) {
  const KillCase cases[] = {
      {"ZMODEM sender killed", &kZmodem, true, 128, 50}, {"ZMODEM receiver killed", &kZmodem, false, 128, 18},
      {"YMODEM sender killed", &kYmodem, true, 128, 30}, {"YMODEM receiver killed", &kYmodem, false, 128, 65},
      {"XMODEM sender killed", &kXmodem, true, 128, 30}, {"XMODEM receiver killed", &kXmodem, false, 128, 65},
  };
  const std::string from = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {300000}, 777);
  struct Run {
    const KillCase* c;
    std::string to;
    Ends ends;
    double killed_at = 0;
  };
  std::vector<Run> runs;
  for (const KillCase& c : cases) runs.push_back({&c, make_temp_dir(), {}, 0});
  std::vector<std::thread> threads;
  for (Run& run : runs) {
    threads.emplace_back([&run, &from, &files] {
      std::vector<std::string> receiver_args = {"-t", "10"};
      if (run.c->protocol->receiver_names_file) receiver_args.push_back(files[0].name);
      auto begin = std::chrono::steady_clock::now();
      run.ends = run_pair({"-b", "115200"}, run.c->protocol->sender, {"-t", "50", files[0].name}, from,
                          run.c->protocol->receiver, receiver_args, run.to, 150000, [&](Program& s, Program& r) {
                            // Killed while data flows: two output buffers on the receiver's disk.
                            EXPECT_TRUE(wait_for::file_reaches(run.to + "/" + files[0].name, 16384, 30000));
                            run.killed_at = Seconds(std::chrono::steady_clock::now() - begin).count();
                            kill(run.c->kill_sender ? s.pid : r.pid, SIGKILL);
                          });
    });
  }
  for (auto& t : threads) t.join();
  for (const Run& run : runs) {
    SCOPED_TRACE(run.c->name);
    const ProgramResult& survivor = run.c->kill_sender ? run.ends.receiver : run.ends.sender;
    double ended = run.c->kill_sender ? run.ends.receiver_seconds : run.ends.sender_seconds;
    EXPECT_FALSE(survivor.timed_out);
    EXPECT_EQ(survivor.status, run.c->survivor_status) << survivor.err;
    EXPECT_LT(ended - run.killed_at, run.c->within);
    if (run.c->kill_sender) {
      std::string partial = read_file(run.to + "/" + files[0].name);
      EXPECT_GT(partial.size(), 0u) << "the partial file is kept";
      EXPECT_LT(partial.size(), files[0].data.size());
      EXPECT_EQ(partial, files[0].data.substr(0, partial.size()));
    }
    std::printf("  %-24s the other ends with %d, %5.1f s after the kill\n", run.c->name, survivor.status,
                ended - run.killed_at);
  }
}

// Silence from the start: alone on its line, each program ends with 128:
// the receiver after its ZMODEM attempts and the YMODEM fallback's passes,
// the sender after its 80 s wait for a receiver.
TEST(FaultScenarios, SilentLineFromTheStart_Slow) {
  struct Alone {
    const char* program;
    std::vector<std::string> args;
    double at_most;
  } alone[] = {
      {"gw", {"-t", "10"}, 60},  // five ZRINIT of 1 s, then five passes of 10 s for block 0
      {"gj", {"-t", "10"}, 55},  // five passes of 10 s for block 0
      {"kw", {"-t", "50", "file"}, 90},
      {"kj", {"-t", "50", "file"}, 90},
  };
  std::vector<std::thread> threads;
  std::vector<ProgramResult> results(std::size(alone));
  std::vector<double> seconds(std::size(alone));
  const std::string dir = make_temp_dir();
  write_file(dir + "/file", "data");
  for (std::size_t i = 0; i < std::size(alone); ++i) {
    threads.emplace_back([&, i] {
      Cable cable = start_cable({});
      std::vector<std::string> args = {"-P", cable.a};
      args.insert(args.end(), alone[i].args.begin(), alone[i].args.end());
      auto begin = std::chrono::steady_clock::now();
      Program p = start_program(std::string(KWGW_BIN_DIR) + "/" + alone[i].program, args, dir);
      results[i] = wait_program(p, 120000);
      seconds[i] = Seconds(std::chrono::steady_clock::now() - begin).count();
      (void)stop_cable(cable);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < std::size(alone); ++i) {
    SCOPED_TRACE(alone[i].program);
    EXPECT_FALSE(results[i].timed_out);
    EXPECT_EQ(results[i].status, 128) << results[i].err;
    EXPECT_LT(seconds[i], alone[i].at_most);
    std::printf("  %s alone: %d after %.1f s\n", alone[i].program, results[i].status, seconds[i]);
  }
}

struct ChangeCase {
  const char* name;
  const Protocol* protocol;
  bool grow;
  int status;         // both programs
  bool arrives_read;  // the receiver has what the sender read (else: the size first announced)
};

// A file that grows or shrinks while it is sent.  ZMODEM sends what it
// reads up to the end it finds and both ends agree on it; YMODEM keeps to
// the length it announced: a longer file is cut there, a shorter one is
// refused at its early end.
TEST(FaultScenarios, FileChangesWhileSent_Slow) {
  const ChangeCase cases[] = {
      {"ZMODEM, the file grows", &kZmodem, true, 0, true},
      {"ZMODEM, the file shrinks", &kZmodem, false, 0, true},
      {"YMODEM, the file grows", &kYmodem, true, 0, false},
      {"YMODEM, the file shrinks", &kYmodem, false, 128, false},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<SentFile> files = make_files(from, {120000}, 99);
    const std::string path = from + "/" + files[0].name;
    const std::string more = random_bytes(30000, 5);
    Ends ends = run_pair({"-b", "230400"}, c.protocol->sender, {"-t", "50", files[0].name}, from, c.protocol->receiver,
                         {"-t", "10"}, to, 60000, [&](Program&, Program&) {
                           // Changed while it is sent: its length announced, part of it arrived.
                           EXPECT_TRUE(wait_for::file_reaches(to + "/" + files[0].name, 16384, 30000));
                           if (c.grow) {
                             std::FILE* f = std::fopen(path.c_str(), "ab");
                             std::fwrite(more.data(), 1, more.size(), f);
                             std::fclose(f);
                           } else {
                             ASSERT_EQ(truncate(path.c_str(), 60000), 0);
                           }
                         });
    EXPECT_EQ(ends.sender.status, c.status) << ends.sender.err;
    EXPECT_EQ(ends.receiver.status, c.status) << ends.receiver.err;
    if (c.status == 0) {
      std::string got = read_file(to + "/" + files[0].name);
      std::string expected = c.arrives_read ? read_file(path) : files[0].data;
      EXPECT_EQ(got.size(), expected.size());
      EXPECT_TRUE(got == expected);
    }
  }
}

}  // namespace
