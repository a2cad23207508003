// SPDX-License-Identifier: MIT
// YMODEM batches between kj and gj over the virtual null-modem.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/hexdump.h"
#include "tests/support/wait_for.h"

namespace {

using namespace harness;

// Every size around the block lengths, and a few hundred KB: each file arrives
// with its exact length (the padding of its last block cut off) and its time.
TEST(Ymodem, BatchArrivesExactWithTimes) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {0, 1, 127, 128, 129, 1023, 1024, 1025, 300000}, 100);
  Outcome o = transfer({}, {.program = "kj", .args = with_files({"-t", "10"}, files), .dir = from},
                       {.program = "gj", .args = {"-t", "10"}, .dir = to});
  ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
  ASSERT_EQ(o.sender.status, 0) << o.sender.err;
  expect_arrived(to, files);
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
  const Line lines[] = {{1, "60", "30"}, {2, "60", "30"},    {3, "60", "30"},
                        {4, "60", "30"}, {5, "1500", "300"}, {6, "1500", "300"}};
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
      std::vector<std::string> args = with_files({"-t", "10"}, run.files);
      run.outcome = transfer({"-b", "115200", "-s", std::to_string(line.seed), "-f", line.flips, "-x", line.drops, "-i",
                              line.drops},
                             {.program = "kj", .args = args, .dir = run.from},
                             {.program = "gj", .args = {"-t", "10"}, .dir = run.to}, 100000);
    });
  }
  for (auto& t : threads) t.join();
  int retried = 0, succeeded = 0, failed = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE("seed " + std::to_string(lines[i].seed) + ", " + lines[i].flips + " ppm flips");
    if (run.outcome.receiver.err.find("Retry") != std::string::npos) ++retried;
    if (expect_intact_or_failed(run.outcome, arrivals(run.to, run.files))) {
      ++succeeded;
    } else {
      ++failed;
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
