// SPDX-License-Identifier: MIT
// The progress line as a user sees it: on a terminal, rewritten in place
// with the name, the bytes, a percentage, a rate and the time left, a few
// times a second at most, on both sides and in every protocol, within the
// terminal's width, ending at 100 % and then giving its place to the file's
// own line; with standard error in a file, next to nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace harness;

const std::string kBin = KWGW_BIN_DIR;

// What stays on the screen of a terminal `columns` wide that takes the
// text a program writes: its rows, and which of them go on from the row
// above (the text reached the last column and went on).  It knows carriage
// return, line feed (down only: the console is raw), the clear to the end
// of the line, and the wrap after the last column, where a clear that
// comes while the cursor waits at that column takes the character there,
// as common terminals do.
struct Screen {
  std::size_t columns;
  std::vector<std::string> rows{""};
  std::vector<bool> continued{false};
  std::size_t row = 0, column = 0;
  bool wrap_pending = false;

  explicit Screen(std::size_t width) : columns(width) {}
  void down(bool wrapped) {
    ++row;
    if (row == rows.size()) {
      rows.emplace_back();
      continued.push_back(wrapped);
    }
  }
  void take(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c == '\r') {
        column = 0;
        wrap_pending = false;
      } else if (c == '\n') {
        down(false);
        wrap_pending = false;
      } else if (text.compare(i, 3, "\x1b[K") == 0) {
        if (rows[row].size() > column) rows[row].resize(column);
        wrap_pending = false;
        i += 2;
      } else {
        if (wrap_pending) {
          down(true);
          column = 0;
          wrap_pending = false;
        }
        if (rows[row].size() <= column) rows[row].resize(column + 1, ' ');
        rows[row][column] = c;
        if (column + 1 == columns) {
          wrap_pending = true;
        } else {
          ++column;
        }
      }
    }
  }
  // The lines on the screen, a wrapped one whole; empty rows left out.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (continued[i] && !out.empty()) {
        out.back() += rows[i];
      } else if (!rows[i].empty()) {
        out.push_back(rows[i]);
      }
    }
    return out;
  }
};

constexpr unsigned short kColumns = 72;  // the consoles' width, not the 80 of a terminal that gives none

// What a terminal took from a program's standard error, with when each
// piece came (milliseconds since the console was started).
struct Console {
  PtyPair pair;
  std::vector<std::pair<long long, std::string>> pieces;  // under `taking`
  mutable std::mutex taking;
  std::atomic<bool> stop{false};
  std::thread reader;

  Console() : pair(open_pty_pair()) {
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = kColumns;
    EXPECT_EQ(ioctl(pair.master, TIOCSWINSZ, &size), 0);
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
        std::lock_guard<std::mutex> lock(taking);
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
    std::lock_guard<std::mutex> lock(taking);
    std::string all;
    for (const auto& p : pieces) all += p.second;
    return all;
  }
  // The texts of the progress line, each rewrite's: what comes between a
  // carriage return and the clear after it.
  std::vector<std::string> progress_lines() const {
    const std::string all = text();
    std::vector<std::string> out;
    for (std::size_t at = all.find("\x1b[K"); at != std::string::npos; at = all.find("\x1b[K", at + 1)) {
      std::size_t start = all.rfind('\r', at);
      if (start != std::string::npos && start + 1 < at) out.push_back(all.substr(start + 1, at - start - 1));
    }
    return out;
  }
  std::vector<std::string> screen_lines() const {
    Screen screen(kColumns);
    screen.take(text());
    return screen.lines();
  }
  // The most rewrites of the line that came within any one second, leaving
  // out the one that reaches the total (it goes out at once, beyond the
  // pace) and the clear of the file's own line.
  int most_updates_in_a_second() const {
    std::vector<long long> at;
    for (const auto& p : pieces) {
      const std::string& piece = p.second;
      for (std::size_t i = piece.find("\x1b[K"); i != std::string::npos; i = piece.find("\x1b[K", i + 1)) {
        if (i > 0 && piece[i - 1] == '\r') continue;
        std::size_t start = piece.rfind('\r', i);
        start = start == std::string::npos ? 0 : start + 1;
        if (piece.substr(start, i - start).find("(100%)") != std::string::npos) continue;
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
// The file's name is too long for the line: it is shown by its end.  When
// the file is done, the screen holds its own line and no progress line.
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
  const std::string file = "firmware-image-for-the-evaluation-board-rev-c-with-debug-symbol-7.bin";
  ASSERT_EQ(file.size(), 69u);
  std::vector<std::unique_ptr<Run>> runs;
  const std::string data = random_bytes(20000, 18);
  for (const Case& c : cases) {
    auto run = std::make_unique<Run>();
    const std::string from = make_temp_dir(), to = make_temp_dir();
    write_file(from + "/" + file, data);
    run->cable = start_cable({"-b", "115200"});
    std::vector<std::string> receiver_args = {"-P", run->cable.a, "-t", "10"};
    if (!c.receiver_knows_length) receiver_args.push_back(file);
    run->sender = start_on_console(c.sender, {"-P", run->cable.b, "-t", "10", file}, from, run->sender_console);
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
      const char* program;
      const char* outcome;
      const Console& console;
      bool knows_length;
    } sides[] = {{"sender", c.sender, "sent", run.sender_console, true},
                 {"receiver", c.receiver, "arrived", run.receiver_console, c.receiver_knows_length}};
    for (const Side& side : sides) {
      SCOPED_TRACE(side.name);
      const std::string text = side.console.text();
      EXPECT_NE(text.find(" KiB/s"), std::string::npos) << text;
      EXPECT_EQ(text.find("%") != std::string::npos, side.knows_length) << text;
      EXPECT_EQ(text.find(" left") != std::string::npos, side.knows_length) << text;
      EXPECT_EQ(text.find("Sector"), std::string::npos) << "no block counts: " << text;
      EXPECT_LE(side.console.most_updates_in_a_second(), 5) << text;
      EXPECT_GE(side.console.most_updates_in_a_second(), 2) << "rewritten as the file moves: " << text;
      const std::vector<std::string> lines = side.console.progress_lines();
      ASSERT_FALSE(lines.empty()) << text;
      // Each fits, and shows the name by its end, the same from first to last.
      const std::string name = lines.front().substr(0, lines.front().find(": "));
      EXPECT_EQ(name.rfind("...", 0), 0u) << name;
      EXPECT_EQ(name.substr(name.size() - 13), "-symbol-7.bin") << name;
      for (const std::string& line : lines) {
        EXPECT_LT(line.size(), kColumns) << "fits: " << line;
        EXPECT_EQ(line.rfind(name + ": ", 0), 0u) << line;
      }
      if (side.knows_length) {
        EXPECT_NE(lines.back().find(" (100%)"), std::string::npos) << "ends at 100 %: " << lines.back();
      }
      // The file's own line took the place of its progress line, and no
      // progress line was left behind (one that wrapped would be).
      const std::vector<std::string> screen = side.console.screen_lines();
      ASSERT_FALSE(screen.empty()) << text;
      const std::regex own(std::string(side.program) + ": " + file + ": " + side.outcome +
                           ", [0-9]+ bytes, [0-9]+\\.[0-9]{2} s, [0-9]+\\.[0-9] KiB/s");
      const std::regex progress(": [0-9]+(/[0-9]+)? bytes");
      int own_lines = 0;
      for (const std::string& line : screen) {
        own_lines += std::regex_match(line, own) ? 1 : 0;
        EXPECT_FALSE(std::regex_search(line, progress)) << "left on the screen: " << line;
      }
      EXPECT_EQ(own_lines, 1) << text;
    }
  }
}

// A signal in the middle of a file: on a terminal the progress line is
// ended, and so is the signal's message, which names the program as it was
// started.
TEST(Progress, OnATerminalASignalEndsTheLineAndItsOwn) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  write_file(from + "/big.bin", random_bytes(200000, 5));
  Cable cable = start_cable({"-b", "115200"});
  Console sender_console, receiver_console;
  Program receiver = start_on_console("gj", {"-P", cable.a, "-t", "10"}, to, receiver_console);
  Program sender = start_on_console("kj", {"-P", cable.b, "-t", "10", "big.bin"}, from, sender_console);
  auto progress_shown = [](const Console& console) {
    return wait_for::until([&] { return console.text().find("bytes (") != std::string::npos; }, 10000);
  };
  EXPECT_TRUE(progress_shown(sender_console));
  EXPECT_TRUE(progress_shown(receiver_console));
  // The sender held still meanwhile: its first act after is the signal's.
  kill(sender.pid, SIGSTOP);
  kill(receiver.pid, SIGTERM);
  EXPECT_EQ(wait_program(receiver, 5000).status, 143);
  kill(sender.pid, SIGTERM);
  kill(sender.pid, SIGCONT);
  EXPECT_EQ(wait_program(sender, 5000).status, 143);
  (void)stop_cable(cable);
  sender_console.finish();
  receiver_console.finish();
  const struct {
    const Console& console;
    const char* end;
  } sides[] = {{sender_console, "\x1b[K\r\nkj: caught signal 15; exiting\r\n"},
               {receiver_console, "\x1b[K\r\ngj: caught signal 15; exiting\r\n"}};
  for (const auto& side : sides) {
    const std::string text = side.console.text();
    const std::string end = side.end;
    ASSERT_GE(text.size(), end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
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
