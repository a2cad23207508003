// SPDX-License-Identifier: MIT
// YMODEM batches between kj and gj over the virtual null-modem.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/block_cable.h"
#include "tests/e2e/sent_files.h"
#include "tests/support/hexdump.h"
#include "tests/support/wait_for.h"

namespace {

using namespace block_cable;

// Every size around the block lengths, and a few hundred KB: each file arrives
// with its exact length (the padding of its last block cut off) and its time.
TEST(Ymodem, BatchArrivesExactWithTimes) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {0, 1, 127, 128, 129, 1023, 1024, 1025, 300000}, 100);
  std::vector<std::string> args = {"-t", "10"};
  for (const auto& name : names_of(files)) args.push_back(name);
  Outcome o = transfer({}, {.program = "kj", .args = args, .dir = from},
                       {.program = "gj", .args = {"-t", "10"}, .dir = to});
  ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
  ASSERT_EQ(o.sender.status, 0) << o.sender.err;
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(exists(to + "/" + f.name));
    EXPECT_TRUE(same_bytes(bytes(f.data), bytes(read_file(to + "/" + f.name))));
    EXPECT_EQ(mtime_of(to + "/" + f.name), f.mtime);
  }
}

// A paced line with seeded faults both ways, a few per file and then very
// many: every run either ends with all files intact, or fails with status 128;
// a file the receiver finished is never damaged.
TEST(Ymodem, FaultyLineIntactOrFailed_Slow) {
  struct Line {
    uint32_t seed;
    const char* flips;
    const char* drops;  // and as many inserted bytes
  };
  const Line lines[] = {{1, "60", "30"}, {2, "60", "30"}, {3, "60", "30"}, {4, "60", "30"},
                        {5, "1500", "300"}, {6, "1500", "300"}};
  struct Run {
    std::string from, to;
    std::vector<SentFile> files;
    Outcome outcome;
  };
  std::vector<Run> runs(std::size(lines));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    run.from = make_temp_dir();
    run.to = make_temp_dir();
    run.files = make_files(run.from, {30000, 1025, 300}, lines[i].seed * 7);
    threads.emplace_back([&run, line = lines[i]] {
      std::vector<std::string> args = {"-t", "10"};
      for (const auto& name : names_of(run.files)) args.push_back(name);
      run.outcome = transfer({"-b", "115200", "-s", std::to_string(line.seed), "-f", line.flips, "-x", line.drops,
                              "-i", line.drops},
                             {.program = "kj", .args = args, .dir = run.from},
                             {.program = "gj", .args = {"-t", "10"}, .dir = run.to}, 100000);
    });
  }
  for (auto& t : threads) t.join();
  int retried = 0, succeeded = 0, failed = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE("seed " + std::to_string(lines[i].seed) + ", " + lines[i].flips + " ppm flips");
    const ProgramResult& r = run.outcome.receiver;
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.status == 0 || r.status == 128) << r.status << "\n" << r.err;
    EXPECT_TRUE(run.outcome.sender.status == 0 || run.outcome.sender.status == 128) << run.outcome.sender.err;
    if (r.err.find("Retry") != std::string::npos) ++retried;
    // The last file present may be the one cut off by a failure; every file
    // before it was completed.
    std::size_t present = 0;
    for (std::size_t k = 0; k < run.files.size(); ++k) {
      if (exists(run.to + "/" + run.files[k].name)) present = k + 1;
    }
    std::size_t complete = r.status == 0 ? run.files.size() : (present > 0 ? present - 1 : 0);
    if (r.status != 0) ++failed;
    if (r.status == 0) {
      ++succeeded;
      EXPECT_EQ(present, run.files.size());
    }
    for (std::size_t k = 0; k < complete; ++k) {
      SCOPED_TRACE(run.files[k].name);
      EXPECT_TRUE(same_bytes(bytes(run.files[k].data), bytes(read_file(run.to + "/" + run.files[k].name))));
      EXPECT_EQ(mtime_of(run.to + "/" + run.files[k].name), run.files[k].mtime);
    }
  }
  EXPECT_GT(retried, 0) << "the faults never reached the block protocol";
  EXPECT_GT(succeeded, 0) << "no run survived the faults";
  EXPECT_GT(failed, 0) << "no run met enough faults to fail";
}

// An interrupted sender cancels: its CANs end the receiver at once with the
// transfer failed, the cut-off file left behind as it stands.
TEST(Ymodem, InterruptedSenderCancelsTheReceiver) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  write_file(from + "/big", random_bytes(200000, 9));
  Cable cable = start_cable({"-b", "115200"});
  Program s = start_program(std::string(KWGW_BIN_DIR) + "/kj", {"-P", cable.b, "-t", "10", "big"}, from);
  // The receiver once the sender waits for it; the interrupt once data flows.
  ASSERT_TRUE(wait_for::waits_on_line(s.pid, 10000));
  Program r = start_program(std::string(KWGW_BIN_DIR) + "/gj", {"-P", cable.a, "-t", "10"}, to);
  ASSERT_TRUE(wait_for::file_reaches(to + "/big", 1, 30000)) << "no data flows";
  kill(s.pid, SIGINT);
  auto since = std::chrono::steady_clock::now();
  ProgramResult receiver = wait_program(r, 10000);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  ProgramResult sender = wait_program(s, 5000);
  (void)stop_cable(cable);
  EXPECT_EQ(sender.status, 130) << sender.err;
  EXPECT_EQ(receiver.status, 128) << receiver.err;
  EXPECT_NE(receiver.err.find("Sender CANcelled"), std::string::npos) << receiver.err;
  EXPECT_LT(seconds, 3.0) << "the receiver ended by the CANs, not by its time-outs";
  EXPECT_LT(read_file(to + "/big").size(), 200000u);
}

}  // namespace
