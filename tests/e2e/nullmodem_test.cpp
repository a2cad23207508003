// SPDX-License-Identifier: MIT
// The virtual null-modem: transparency, pacing, delay and reproducible faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cable.h"
#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stopping the cable is a check in itself: it must end with status 0, and what it wrote to stderr
// is shown if it does not.
void stop_cable_cleanly(Cable& cable) {
  ProgramResult r = stop_cable(cable);
  EXPECT_EQ(r.status, 0) << r.err;
}

std::vector<uint8_t> all_byte_values() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// The pattern runs 7, 38, 69 and so on modulo 256. As 31 is odd, it goes through all 256 values
// before it repeats, so a lost or shifted stretch shows up in a comparison.
std::vector<uint8_t> sample(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// Sends `data` into end A and returns what end B gets, on a cable made with `args`.
std::vector<uint8_t> pass_through(const std::vector<std::string>& args, const std::vector<uint8_t>& data) {
  Cable cable = start_cable(args);
  int a = open_raw(cable.a);
  int b = open_raw(cable.b);
  // Writing goes on in its own thread while this one reads; with both in one thread, a write
  // larger than the line can hold could block with nobody to drain it.
  std::thread writer([&] { write_all(a, data); });
  // Faults and a dead line change how many bytes arrive, so the reading ends after 500 ms of
  // silence and not at a fixed count.
  std::vector<uint8_t> got = read_until_quiet(b, 500);
  writer.join();
  close(a);
  close(b);
  stop_cable_cleanly(cable);
  return got;
}

TEST(NullModem, PassesEveryByteValueBothWaysAndSurvivesAReopenedPort) {
  Cable cable = start_cable({});
  int a = open_raw(cable.a);
  int b = open_raw(cable.b);
  std::vector<uint8_t> values = all_byte_values();
  write_all(a, values);
  EXPECT_TRUE(same_bytes(values, read_bytes(b, 256, 2000)));
  write_all(b, values);
  EXPECT_TRUE(same_bytes(values, read_bytes(a, 256, 2000)));

  close(a);  // a program ends and another opens the same end
  // Bytes sent from B after the reopening must reach the new descriptor, so the cable has to
  // outlive the moment when nobody has end A open.
  a = open_raw(cable.a);
  write_all(b, values);
  EXPECT_TRUE(same_bytes(values, read_bytes(a, 256, 2000)));
  close(a);
  close(b);
  stop_cable_cleanly(cable);
}

TEST(NullModem, PacesAtTheBitRateAndAddsTheDelay) {
  // 1200 bytes at 9600 bit/s take 1.25 s on a real line.
  Cable cable = start_cable({"-b", "9600", "-l", "200"});
  int a = open_raw(cable.a);
  int b = open_raw(cable.b);
  std::vector<uint8_t> data = sample(1200);
  auto begin = Clock::now();
  std::thread writer([&] { write_all(a, data); });
  // The first byte is read alone so that its arrival can be timed: it shows the delay almost by
  // itself, while the last byte shows delay and pacing together.
  std::vector<uint8_t> first = read_bytes(b, 1, 3000);
  auto first_at = Clock::now();
  std::vector<uint8_t> rest = read_bytes(b, data.size() - 1, 3000);
  auto end = Clock::now();
  writer.join();
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_TRUE(same_bytes(data, first));
  double first_s = std::chrono::duration<double>(first_at - begin).count();
  double total_s = std::chrono::duration<double>(end - begin).count();
  EXPECT_GE(first_s, 0.18) << "one-way delay";
  // With ten bits to a byte, 1200 bytes take 1.25 s, and the delay makes it 1.45 s; the bound of
  // 1.38 s leaves a little room for timing. The upper bound is loose for the sake of busy
  // machines.
  EXPECT_GE(total_s, 1.2 + 0.18);
  EXPECT_LT(total_s, 3.0);
  close(a);
  close(b);
  stop_cable_cleanly(cable);
}

TEST(NullModem, FaultsAreReproducibleWithASeed) {
  std::vector<uint8_t> data = sample(6000);
  std::vector<std::string> faults = {"-f", "3000", "-x", "3000", "-i", "3000", "-r", "500", "-R", "5"};
  // Each call makes a new cable with the same faults and data, so the seed is all that differs
  // between runs.
  auto with_seed = [&](const char* seed) {
    std::vector<std::string> args = faults;
    args.insert(args.end(), {"-s", seed});
    return pass_through(args, data);
  };
  std::vector<uint8_t> first = with_seed("7");
  std::vector<uint8_t> again = with_seed("7");
  std::vector<uint8_t> other = with_seed("8");
  // Without this check, two undamaged runs would also be equal and the comparison below would
  // prove nothing.
  EXPECT_NE(first, data) << "faults were injected";
  EXPECT_TRUE(same_bytes(first, again));
  EXPECT_NE(first, other);
}

TEST(NullModem, FaultsOnlyInTheChosenDirection) {
  Cable cable = start_cable({"-w", "ab", "-x", "200000", "-f", "200000"});
  int a = open_raw(cable.a);
  int b = open_raw(cable.b);
  std::vector<uint8_t> data = sample(2000);
  write_all(b, data);
  EXPECT_TRUE(same_bytes(data, read_bytes(a, data.size(), 2000))) << "B to A is clean";
  write_all(a, data);
  // Reads until silence because the damaged direction may not deliver all 2000 bytes; any
  // difference in length or content will do.
  EXPECT_NE(read_until_quiet(b, 300), data) << "A to B is damaged";
  close(a);
  close(b);
  stop_cable_cleanly(cable);
}

TEST(NullModem, LineGoesDeadAfterNBytes) {
  std::vector<uint8_t> data = sample(500);
  std::vector<uint8_t> got = pass_through({"-k", "100"}, data);
  // Exactly the first 100 bytes must arrive, unchanged, and none of the other 400.
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(data.begin(), data.begin() + 100), got));
}

TEST(NullModem, EndsAfterTheMaximumTime) {
  auto begin = Clock::now();
  // The limit of 5 s is well above the 1 s asked for, so a program that ignores its own limit
  // shows up as timed out.
  ProgramResult r = run_program(std::string(KWGW_BIN_DIR) + "/nullmodem", {"-t", "1"}, ".", {}, "", 5000);
  double s = std::chrono::duration<double>(Clock::now() - begin).count();
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_GE(s, 0.9);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

TEST(NullModem, DemoScriptSendsItsSampleFilesIntact) {
  ProgramResult r = run_program("/bin/bash", {std::string(KWGW_SOURCE_DIR) + "/tools/demo.sh", KWGW_BIN_DIR}, ".", {},
                                "", 60000);
  // The status and the success line are both required, so a script that stops early without an
  // error status fails the test too.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("demo: SUCCESS - all files arrived intact"), std::string::npos) << r.out;
}

TEST(NullModem, BadOptionPrintsUsage) {
  ProgramResult r = run_program(std::string(KWGW_BIN_DIR) + "/nullmodem", {"-w", "sideways"});
  // A bad option is an error here, with status 2, unlike kw, which prints its usage with status 0.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: nullmodem"), std::string::npos);
}

}  // namespace
