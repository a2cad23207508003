// SPDX-License-Identifier: MIT
// A receiver that is ready for another file in the middle of one (a new
// receiver started on the line, or one that gave the file up) does not have
// it: the real kw with -u fails the file, says so, exits 128 and keeps it.
// A far end played over a pseudo-terminal, and the real gw killed part way
// and started again on the null-modem.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "frame/vocabulary.h"
#include "tests/e2e/harness.h"
#include "tests/sender/zmodem_wire.h"
#include "tests/support/cable.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

namespace {

const std::string kBin = KWGW_BIN_DIR;
constexpr uint8_t kCaps = CANFDX | CANOVIO | CANFC32;

void expect_failed_and_kept(const ProgramResult& r, const std::string& path, const std::string& content) {
  EXPECT_EQ(r.status, 128) << r.err;
  EXPECT_NE(r.err.find("the receiver is ready for another file before this one ended: the file is not sent"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(": sent,"), std::string::npos) << "never reported as sent: " << r.err;
  EXPECT_NE(r.err.find("kw: f: failed"), std::string::npos) << r.err;
  EXPECT_TRUE(harness::exists(path)) << "-u deleted the only whole copy";
  EXPECT_TRUE(read_file(path) == content) << "the file is kept as it was";
}

// The played receiver takes 4000 bytes of a streamed MiB (kw sends no more
// than its first window, 4 KiB, before an acknowledgement), then sends
// ZRINIT.
TEST(ReceiverStartedAgain, ZrinitInTheMiddleOfAStream) {
  PtyPair pair = open_pty_pair();
  const std::string dir = make_temp_dir();
  const std::string content = harness::random_bytes(1 << 20, 7);
  write_file(dir + "/f", content);
  Program kw = start_program(kBin + "/kw", {"-P", pair.slave_path, "-t", "50", "-S", "-u", "f"}, dir, {}, "kw");
  zwire::Reader wire = zwire::Reader::from_fd(pair.master);
  EXPECT_EQ(wire.header().type, ZRQINIT);
  write_all(pair.master, wire::hex_header(ZRINIT, 0, 0, 0, kCaps));
  zwire::Header offer = wire.header();
  ASSERT_EQ(offer.type, ZFILE);
  EXPECT_TRUE(wire.subpacket(offer.format == 'C').good());
  write_all(pair.master, wire::hex_header_at(ZRPOS, 0));
  EXPECT_EQ(wire.raw(4000).size(), 4000u);
  write_all(pair.master, wire::hex_header(ZRINIT, 0, 0, 0, kCaps));
  // Whatever kw still writes is read, so that it never waits on a full line.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done) (void)wire.rest(50);
  });
  ProgramResult r = wait_program(kw, 20000);
  done = true;
  drain.join();
  expect_failed_and_kept(r, dir + "/f", content);
  close_pty_pair(pair);
}

// The real gw killed with a quarter of 4 MiB kept, a new gw started on the
// same end of the line: the new one announces itself with ZRINIT and has
// nothing of the file.
TEST(ReceiverStartedAgain, KilledReceiverReplacedByANewOne_Slow) {
  CableHeld held({"-b", "2000000"});
  const std::string sending = make_temp_dir(), first = make_temp_dir(), second = make_temp_dir();
  const std::string content = harness::random_bytes(4 << 20, 11);
  write_file(sending + "/f", content);
  Program kw = start_program(kBin + "/kw", {"-P", held.cable.b, "-t", "100", "-S", "-u", "f"}, sending, {}, "kw");
  ASSERT_TRUE(wait_for::waits_on_line(kw.pid, 10000));
  Program killed = start_program(kBin + "/gw", {"-P", held.cable.a, "-t", "100"}, first, {}, "gw");
  ASSERT_TRUE(wait_for::file_reaches(first + "/f", 256 * 1024, 20000));
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(wait_program(killed, 5000).status, 128 + SIGKILL);
  Program next = start_program(kBin + "/gw", {"-P", held.cable.a, "-t", "100"}, second, {}, "gw");
  ProgramResult r = wait_program(kw, 30000);
  kill(next.pid, SIGTERM);  // kw's cancel may reach it as it listens for another protocol
  (void)wait_program(next, 5000);
  expect_failed_and_kept(r, sending + "/f", content);
  EXPECT_LT(wait_for::file_size(first + "/f"), static_cast<long long>(content.size())) << "the killed gw kept a part";
}

}  // namespace
