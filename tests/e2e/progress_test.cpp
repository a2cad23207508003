// SPDX-License-Identifier: MIT
// The progress line as a user sees it: on a terminal, rewritten in place
// with the name, the bytes, a percentage, a rate and the time left, a few
// times a second at most, on both sides and in every protocol; with
// standard error in a file, next to nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace harness;

const std::string kBin = KWGW_BIN_DIR;

// What a terminal took from a program's standard error, with when each
// piece came (milliseconds since the console was started).
struct Console {
  PtyPair pair;
  std::vector<std::pair<long long, std::string>> pieces;
  std::atomic<bool> stop{false};
  std::thread reader;

  Console() : pair(open_pty_pair()) {
    reader = std::thread([this] {
      auto begin = std::chrono::steady_clock::now();
      char buffer[4096];
      while (!stop) {
        struct pollfd p = {pair.master, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t n = read(pair.master, buffer, sizeof buffer);
        if (n <= 0) continue;
        long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        pieces.emplace_back(ms, std::string(buffer, static_cast<std::size_t>(n)));
      }
    });
  }
  ~Console() {
    finish();
    close_pty_pair(pair);
  }
  void finish() {
    stop = true;
    if (reader.joinable()) reader.join();
  }
  std::string text() const {
    std::string all;
    for (const auto& p : pieces) all += p.second;
    return all;
  }
  // The most rewrites of the line that came within any one second.
  int most_updates_in_a_second() const {
    std::vector<long long> at;
    for (const auto& p : pieces) {
      for (std::size_t i = p.second.find("\x1b[K"); i != std::string::npos; i = p.second.find("\x1b[K", i + 1)) {
        at.push_back(p.first);
      }
    }
    int most = 0;
    for (std::size_t i = 0; i < at.size(); ++i) {
      int n = 0;
      for (std::size_t j = i; j < at.size() && at[j] - at[i] < 1000; ++j) ++n;
      most = std::max(most, n);
    }
    return most;
  }
};

Program start_on_console(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                         const Console& console) {
  const std::string path = console.pair.slave_path;
  return start_program_prepared(kBin + "/" + program, args, dir, {}, "", [path] {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || dup2(fd, 2) < 0) return false;
    close(fd);
    return true;
  });
}

// About two seconds a file at 115200 bit/s: long enough for a rate and for
// the pace to show.  XMODEM's receiver is told no length: bytes and rate.
TEST(Progress, OnATerminalShowsPercentRateAndTimeLeftAFewTimesASecond) {
  struct Case {
    const char* name;
    const char* sender;
    const char* receiver;
    bool receiver_knows_length;
  } cases[] = {
      {.name = "ZMODEM", .sender = "kw", .receiver = "gw", .receiver_knows_length = true},
      {.name = "YMODEM", .sender = "kj", .receiver = "gj", .receiver_knows_length = true},
      {.name = "XMODEM", .sender = "kf", .receiver = "gf", .receiver_knows_length = false},
  };
  struct Run {
    Cable cable;
    Console sender_console, receiver_console;
    Program sender, receiver;
    ProgramResult sender_end, receiver_end;
  };
  std::vector<std::unique_ptr<Run>> runs;
  const std::string data = random_bytes(20000, 18);
  for (const Case& c : cases) {
    auto run = std::make_unique<Run>();
    const std::string from = make_temp_dir(), to = make_temp_dir();
    write_file(from + "/moving.bin", data);
    run->cable = start_cable({"-b", "115200"});
    std::vector<std::string> receiver_args = {"-P", run->cable.a, "-t", "10"};
    if (!c.receiver_knows_length) receiver_args.push_back("moving.bin");
    run->sender = start_on_console(c.sender, {"-P", run->cable.b, "-t", "10", "moving.bin"}, from, run->sender_console);
    run->receiver = start_on_console(c.receiver, receiver_args, to, run->receiver_console);
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i]->receiver_end = wait_program(runs[i]->receiver, 30000);
    runs[i]->sender_end = wait_program(runs[i]->sender, 10000);
    (void)stop_cable(runs[i]->cable);
    runs[i]->sender_console.finish();
    runs[i]->receiver_console.finish();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const Run& run = *runs[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.sender_end.status, 0) << run.sender_console.text();
    EXPECT_EQ(run.receiver_end.status, 0) << run.receiver_console.text();
    struct Side {
      const char* name;
      const Console& console;
      bool knows_length;
    } sides[] = {{"sender", run.sender_console, true}, {"receiver", run.receiver_console, c.receiver_knows_length}};
    for (const Side& side : sides) {
      SCOPED_TRACE(side.name);
      const std::string text = side.console.text();
      EXPECT_NE(text.find("\rmoving.bin: "), std::string::npos) << text;
      EXPECT_NE(text.find(" KiB/s"), std::string::npos) << text;
      EXPECT_EQ(text.find("%") != std::string::npos, side.knows_length) << text;
      EXPECT_EQ(text.find(" left") != std::string::npos, side.knows_length) << text;
      EXPECT_EQ(text.find("Sector"), std::string::npos) << "no block counts: " << text;
      EXPECT_LE(side.console.most_updates_in_a_second(), 5) << text;
      EXPECT_GE(side.console.most_updates_in_a_second(), 2) << "rewritten as the file moves: " << text;
    }
  }
}

// With standard error in a file, a transfer of 8 MiB leaves its per-file
// lines there and at most an occasional progress line: a few KiB at most.
TEST(Progress, InAFileLeavesLittle) {
  struct Case {
    const char* name;
    std::vector<std::string> sender_args;
  } cases[] = {
      {.name = "ZMODEM", .sender_args = {}},
      {.name = "ZMODEM, streaming", .sender_args = {"-S"}},
  };
  const std::string data = random_bytes(8 << 20, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    write_file(from + "/eight", data);
    std::vector<std::string> sender_args = c.sender_args;
    sender_args.insert(sender_args.end(), {"-t", "10", "eight"});
    Outcome o = transfer({}, {.program = "kw", .args = sender_args, .dir = from},
                         {.program = "gw", .args = {"-t", "10"}, .dir = to});
    ASSERT_EQ(o.sender.status, 0) << o.sender.err;
    ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
    EXPECT_LE(o.sender.err.size(), 4096u) << o.sender.err;
    EXPECT_LE(o.receiver.err.size(), 4096u) << o.receiver.err;
    EXPECT_EQ(read_file(to + "/eight"), data);
  }
}

}  // namespace
