// SPDX-License-Identifier: MIT
// kw streaming (-S) to gw over a null-modem with delay: the data goes
// without stopping (the line trace shows no ZCRCW but the offers' and -l's),
// a faulty delayed line ends every file intact or the run failed, and an
// interrupt in the middle of the stream resumes from the receiver's place.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/wait_for.h"

namespace {

using namespace harness;

std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// ZDLE 'k' and ZDLE 'j' are the ZCRCW and ZCRCQ end codes, and nothing else:
// the bytes an escape could make of them ('+' and '*') are never escaped.
const std::string kZcrcw("\x18k", 2), kZcrcq("\x18j", 2);

// Over 50 ms each way the data streams: a ZCRCQ every 16 KiB asks for a ZACK
// without stopping, and the only ZCRCW are the offers' (and one every -l
// bytes, which is how a user asks for stop and wait).
TEST(Streaming, DelayedLineStreamsWithoutStopping_Slow) {
  struct Case {
    const char* name;
    std::vector<std::string> sender;
    std::size_t size;   // of the first file
    std::size_t zcrcw;  // in the sender's bytes, beside the three offers'
    std::size_t zcrcq;  // at least
  } cases[] = {
      {.name = "-S", .sender = {"-S"}, .size = 200000, .zcrcw = 0, .zcrcq = 200000 / 16384},
      {.name = "-S -l 1024", .sender = {"-S", "-l", "1024"}, .size = 20000, .zcrcw = 20000 / 1024 + 1, .zcrcq = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir(), trace = make_temp_dir() + "/trace";
    std::vector<SentFile> files = make_files(from, {c.size, 0, 1025}, 900);
    std::vector<std::string> sender = {"-t", "50", "-B", "1000000"};
    sender.insert(sender.end(), c.sender.begin(), c.sender.end());
    Outcome o = transfer({"-b", "1000000", "-q", "256", "-l", "50", "-T", trace},
                         {.program = "kw", .args = with_files(sender, files), .dir = from},
                         {.program = "gw", .args = {"-t", "50", "-B", "1000000"}, .dir = to}, 60000);
    ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
    ASSERT_EQ(o.sender.status, 0) << o.sender.err;
    expect_arrived(to, files);
    // The sender is on the cable's end B.
    const std::string sent = read_file(trace + ".ba");
    EXPECT_EQ(count_of(sent, kZcrcw), 3 + c.zcrcw);
    EXPECT_GE(count_of(sent, kZcrcq), c.zcrcq);
  }
}

// Seeded faults both ways over a delayed line: every run ends with every
// file intact, or with status 128; the stream recovers from the faults
// (a window of data in flight at every ZRPOS).
TEST(Streaming, FaultyDelayedLineIntactOrFailed_Slow) {
  struct Line {
    uint32_t seed;
    std::vector<std::string> faults;
  };
  const Line lines[] = {
      {11, {"-f", "100"}},
      {12, {"-f", "300", "-x", "100", "-i", "100"}},
      {13, {"-r", "100", "-R", "20"}},
      {14, {"-f", "1000"}},
  };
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
    run.files = make_files(run.from, {150000, 1025, 300}, lines[i].seed * 13);
    threads.emplace_back([&run, line = lines[i]] {
      std::vector<std::string> cable = {"-l", "20", "-s", std::to_string(line.seed)};
      cable.insert(cable.end(), line.faults.begin(), line.faults.end());
      run.outcome = transfer(cable,
                             {.program = "kw", .args = with_files({"-S", "-t", "10"}, run.files), .dir = run.from},
                             {.program = "gw", .args = {"-t", "10"}, .dir = run.to}, 110000);
    });
  }
  for (auto& t : threads) t.join();
  int retried = 0, succeeded = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE("seed " + std::to_string(lines[i].seed));
    const ProgramResult& r = run.outcome.receiver;
    if (r.err.find("Retry") != std::string::npos || r.err.find("Bad CRC") != std::string::npos) ++retried;
    if (expect_intact_or_failed(run.outcome, arrivals(run.to, run.files))) ++succeeded;
  }
  EXPECT_GT(retried, 0) << "the faults never reached the protocol";
  EXPECT_GT(succeeded, 0) << "no run survived the faults";
}

// An interrupt to the sender in the middle of the stream abandons the frame
// there; the receiver, whose data stops once the line's buffers have
// drained, asks again, and the stream goes on from its place.  (The sender
// waits longer than the receiver for that: at 115200 bit/s the buffers hold
// more than a second of the abandoned frame.)
TEST(Streaming, InterruptDuringTheStreamResumes_Slow) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {120000}, 950);
  Cable cable = start_cable({"-b", "115200", "-l", "20"});
  Program r = start_program(std::string(KWGW_BIN_DIR) + "/gw", {"-P", cable.a, "-t", "10"}, to);
  Program s = start_program(std::string(KWGW_BIN_DIR) + "/kw", with_files({"-S", "-P", cable.b, "-t", "50"}, files),
                            from);
  const std::string arriving = to + "/" + files[0].name;
  for (long long reached : {20000, 60000}) {
    ASSERT_TRUE(wait_for::file_reaches(arriving, reached, 30000)) << "no data flows";
    kill(s.pid, SIGINT);
  }
  ProgramResult receiver = wait_program(r, 60000);
  ProgramResult sender = wait_program(s, 5000);
  (void)stop_cable(cable);
  ASSERT_EQ(sender.status, 0) << sender.err;
  ASSERT_EQ(receiver.status, 0) << receiver.err;
  expect_arrived(to, files);
}

}  // namespace
