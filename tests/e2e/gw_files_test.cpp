// SPDX-License-Identifier: MIT
// The receiver program and the files it is given leave to replace, run as a
// user runs it: a transfer that ends early by a cancel or a signal leaves the
// old file as it was; a full file system fails the file, tells the sender and
// says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

using namespace wire;

namespace {

const std::string kBin = KWGW_BIN_DIR;

constexpr int ZRINIT = 1, ZFILE = 4, ZSKIP = 5, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11;

const Bytes kCancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                       0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

bool contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// An XMODEM/YMODEM block with CRC-16.
Bytes block(uint8_t number, const Bytes& data) { return wire::block(number, data, true); }

Bytes info_block(const std::string& name, const std::string& info) { return block(0, wire::info_data(name, info)); }

Bytes position(int type, uint32_t at) {
  return bin_header(type, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at >> 16),
                    static_cast<uint8_t>(at >> 24));
}

class GwFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = open_pty_pair();
    dir_ = make_temp_dir();
  }
  void TearDown() override { close_pty_pair(pair_); }

  std::vector<std::string> arguments(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-P", pair_.slave_path, "-t", "10"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  Program start(const std::string& name, const std::vector<std::string>& args) {
    return start_program(kBin + "/gw", arguments(args), dir_, {}, name);
  }
  int answer(int timeout_ms = 3000) {
    Bytes b = read_bytes(pair_.master, 1, timeout_ms);
    return b.empty() ? -1 : b[0];
  }
  // Reads until a hex header of `type` arrived, or a second of quiet.
  bool until_header(int type) {
    Bytes got;
    for (;;) {
      Bytes more = read_bytes(pair_.master, 1, 1000);
      if (more.empty()) return false;
      got = got + more;
      auto headers = hex_headers(got);
      if (!headers.empty() && headers.back().type == type) return true;
    }
  }
  void play(const Bytes& bytes) { write_all(pair_.master, bytes); }
  // Writes `bytes` while taking in what the receiver sends, until all went or
  // the line has taken nothing for a second (the receiver gave up reading).
  Bytes play_collecting(const Bytes& bytes) {
    int flags = fcntl(pair_.master, F_GETFL);
    fcntl(pair_.master, F_SETFL, flags | O_NONBLOCK);
    Bytes got;
    std::size_t at = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (at < bytes.size() && std::chrono::steady_clock::now() - last_progress < std::chrono::seconds(1)) {
      pollfd p = {pair_.master, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buffer[4096];
      if ((p.revents & POLLIN) != 0) {
        ssize_t n = read(pair_.master, buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
      }
      if ((p.revents & POLLOUT) != 0) {
        ssize_t n = write(pair_.master, bytes.data() + at, std::min<std::size_t>(4096, bytes.size() - at));
        if (n > 0) {
          at += static_cast<std::size_t>(n);
          last_progress = std::chrono::steady_clock::now();
        }
      }
    }
    fcntl(pair_.master, F_SETFL, flags);
    return got + read_until_quiet(pair_.master, 300);
  }

  // The offer of a 300000-byte file "big" and all its data, played as the
  // receiver takes it; what the receiver sent meanwhile.
  Bytes offer_and_send_big() {
    play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("big") + text("300000 0 100644"), 'k'));
    if (!until_header(ZRPOS)) return {};
    Bytes frame = position(ZDATA, 0);
    for (int i = 0; i < 300; ++i) frame = frame + subpacket(Bytes(1000, static_cast<uint8_t>('a' + i % 26)), 'i');
    return play_collecting(frame + position(ZEOF, 300000));
  }

  PtyPair pair_;
  std::string dir_;
};

enum class End { Cancel, Terminate, InterruptBeforeData };

struct EarlyEndCase {
  const char* name;
  const char* program;  // gj -y, or gf with the file's name
  End end;
  int status;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

class GwEarlyEnd : public GwFiles, public ::testing::WithParamInterface<EarlyEndCase> {};

// The old file stays as it was, byte for byte, and nothing is left beside it.
TEST_P(GwEarlyEnd, OldFileIsKept) {
  const EarlyEndCase& c = GetParam();
  const std::string old(30000, 'o');
  write_file(dir_ + "/t", old);
  bool batch = std::string(c.program) == "gj";
  Program p = start(c.program, batch ? std::vector<std::string>{"-y"} : std::vector<std::string>{"-c", "t"});
  EXPECT_EQ(answer(), 'C');
  if (batch) {
    play(info_block("t", "30000 0 100644"));
    EXPECT_EQ(answer(), 0x06);
    EXPECT_EQ(answer(), 'C');
  }
  if (c.end != End::InterruptBeforeData) {
    play(block(1, Bytes(1024, 'n')));
    EXPECT_EQ(answer(), 0x06);
  }
  switch (c.end) {
    case End::Cancel: play(Bytes{0x18, 0x18}); break;
    case End::Terminate: kill(p.pid, SIGTERM); break;
    case End::InterruptBeforeData: kill(p.pid, SIGINT); break;
  }
  ProgramResult r = wait_program(p, 5000);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(read_file(dir_ + "/t"), old);
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"t"}) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, GwEarlyEnd,
    ::testing::Values(EarlyEndCase{"YmodemWithYCancelled", "gj", End::Cancel, 128},
                      EarlyEndCase{"YmodemWithYTerminated", "gj", End::Terminate, 143},
                      EarlyEndCase{"XmodemNamedFileCancelled", "gf", End::Cancel, 128},
                      EarlyEndCase{"XmodemNamedFileInterruptedBeforeAnyData", "gf", End::InterruptBeforeData, 130}),
    [](const auto& row) { return std::string(row.param.name); });

// A new mount namespace of its own with a 64 KiB file system over the
// working directory; false where the system does not allow it.
bool mount_small_file_system(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
    write_file("/proc/self/uid_map", map);
    write_file("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
    write_file("/proc/self/gid_map", map);
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return mount("kwgw-test", dir.c_str(), "tmpfs", 0, "size=64k") == 0;
}

// The disk fills in mid-file: the file fails with status 128, the sender is
// told by the cancel sequence, and the console says why.
TEST_F(GwFiles, FullFileSystemFailsTheFileAndSaysWhy) {
  Program p = start_program_prepared(kBin + "/gw", arguments({}), dir_, {}, "gw", [this] {
    return mount_small_file_system(dir_);
  });
  if (!until_header(ZRINIT)) {
    ProgramResult r = wait_program(p, 5000);
    if (r.status == 77) GTEST_SKIP() << "no small file system can be mounted here";
    FAIL() << "no ZRINIT; status " << r.status << " " << r.err;
  }
  Bytes back = offer_and_send_big();
  ProgramResult r = wait_program(p, 10000);
  EXPECT_EQ(r.status, 128);
  EXPECT_TRUE(contains(back, kCancel)) << "the sender is told";
  for (const Header& h : hex_headers(back)) EXPECT_NE(h.type, ZRINIT) << "never acknowledged as complete";
  EXPECT_NE(r.err.find("gw: cannot write big: No space left on device"), std::string::npos) << r.err;
}

// A new mount namespace of its own with a read-only file system at `at`;
// false where the system does not allow it.
bool mount_read_only_file_system(const std::string& at) {
  return mount_small_file_system(at) && mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// A file that cannot be created is skipped and the next one still arrives,
// but the run ends with the status of a failed transfer, 128, and the file's
// line says why; a file the rules for existing files skip is no failure.
TEST_F(GwFiles, FileThatCannotBeCreatedFailsTheRunAndTheNextArrives) {
  enum class Place { Missing, ReadOnly, Existing };
  struct Case {
    const char* name;
    Place place;
    const char* line;
    int status;
  } cases[] = {
      {"missing directory", Place::Missing, "gw: ro/x: failed (No such file or directory), 0 bytes", 128},
      {"read-only file system", Place::ReadOnly, "gw: ro/x: failed (Read-only file system), 0 bytes", 128},
      {"existing file without -y", Place::Existing, "gw: ro/x: skipped, 0 bytes", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = make_temp_dir();
    if (c.place != Place::Missing) {
      ASSERT_EQ(mkdir((dir_ + "/ro").c_str(), 0755), 0);
    }
    if (c.place == Place::Existing) write_file(dir_ + "/ro/x", "old");
    const std::string ro = dir_ + "/ro";
    Program p = start_program_prepared(kBin + "/gw", arguments({}), dir_, {}, "gw", [&] {
      return c.place != Place::ReadOnly || mount_read_only_file_system(ro);
    });
    if (!until_header(ZRINIT)) {
      ProgramResult r = wait_program(p, 5000);
      if (r.status == 77) GTEST_SKIP() << "no read-only file system can be mounted here";
      FAIL() << "no ZRINIT; status " << r.status << " " << r.err;
    }
    play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("ro/x") + text("3 0 100644"), 'k'));
    EXPECT_TRUE(until_header(ZSKIP)) << "skipped: the session goes on";
    play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("next") + text("3 0 100644"), 'k'));
    EXPECT_TRUE(until_header(ZRPOS));
    play(position(ZDATA, 0) + subpacket(text("nxt", false), 'h') + position(ZEOF, 3));
    EXPECT_TRUE(until_header(ZRINIT));
    play(hex_header(ZFIN, 0, 0, 0, 0));
    EXPECT_TRUE(until_header(ZFIN));
    play(text("OO", false));
    ProgramResult r = wait_program(p, 5000);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(read_file(dir_ + "/next"), "nxt");
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
  }
}

// A file-size limit (ulimit -f) fails the file as a full disk does, whatever
// the output is: a new file keeps what arrived, a replacement leaves the old
// file as it was and no temporary file beside it, an addition is cut back.
TEST_F(GwFiles, FileSizeLimitFailsTheFileLikeAFullDisk) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool old_file;  // "big" is there before: 1000 bytes
  } cases[] = {
      {"new file", {}, false},
      {"replacement (-y)", {"-y"}, true},
      {"addition (-+ -y)", {"-+", "-y"}, true},
  };
  constexpr rlim_t kLimit = 64 * 1024;
  const std::string old(1000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_ = make_temp_dir();
    if (c.old_file) write_file(dir_ + "/big", old);
    Program p = start_program_prepared(kBin + "/gw", arguments(c.args), dir_, {}, "gw", [] {
      struct rlimit limit = {kLimit, kLimit};
      return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    ASSERT_TRUE(until_header(ZRINIT));
    Bytes back = offer_and_send_big();
    ProgramResult r = wait_program(p, 10000);
    EXPECT_EQ(r.status, 128) << "not ended by SIGXFSZ (153)";
    EXPECT_TRUE(contains(back, kCancel)) << "the sender is told";
    for (const Header& h : hex_headers(back)) EXPECT_NE(h.type, ZRINIT) << "never acknowledged as complete";
    EXPECT_NE(r.err.find("gw: cannot write big: File too large"), std::string::npos) << r.err;
    EXPECT_EQ(list_directory(dir_), std::set<std::string>{"big"}) << "no temporary file left";
    const std::string now = read_file(dir_ + "/big");
    if (c.old_file) {
      EXPECT_TRUE(now == old) << "the old file as it was, not " << now.size() << " bytes";
    } else {
      EXPECT_LE(now.size(), kLimit);
      EXPECT_TRUE(now.substr(0, 1000) == std::string(1000, 'a')) << "what arrived is kept";
    }
  }
}

// SIGKILL in mid-replacement leaves the temporary file (nothing could
// remove it); the next gw that replaces a file in that directory removes it,
// as its receiver no longer runs, and says so.
TEST_F(GwFiles, KilledReplacementsTemporaryGoesWithTheNextReplacement) {
  const std::string old(30000, 'o');
  write_file(dir_ + "/t", old);
  Program killed = start("gw", {"-y"});
  ASSERT_TRUE(until_header(ZRINIT));
  play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("t") + text("300000 0 100644"), 'k'));
  ASSERT_TRUE(until_header(ZRPOS));
  const std::string left = ".gw" + std::to_string(killed.pid) + "-0.part";
  Bytes frame = position(ZDATA, 0);
  for (int i = 0; i < 20; ++i) frame = frame + subpacket(Bytes(1000, 'n'), 'i');
  play(frame);
  ASSERT_TRUE(wait_for::file_reaches(dir_ + "/" + left, 8192, 5000));
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(wait_program(killed, 5000).status, 128 + SIGKILL);
  EXPECT_EQ(list_directory(dir_), (std::set<std::string>{"t", left})) << "left behind";
  EXPECT_EQ(read_file(dir_ + "/t"), old);
  (void)read_until_quiet(pair_.master, 100);

  Program next = start("gw", {"-y"});
  ASSERT_TRUE(until_header(ZRINIT));
  play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("t") + text("3 0 100644"), 'k'));
  ASSERT_TRUE(until_header(ZRPOS));
  play(position(ZDATA, 0) + subpacket(text("new", false), 'h') + position(ZEOF, 3));
  EXPECT_TRUE(until_header(ZRINIT));
  play(hex_header(ZFIN, 0, 0, 0, 0));
  EXPECT_TRUE(until_header(ZFIN));
  play(text("OO", false));
  ProgramResult r = wait_program(next, 5000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("gw: " + left + ": removed, the temporary file of a receiver that no longer runs"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"t"});
  EXPECT_EQ(read_file(dir_ + "/t"), "new");
}

}  // namespace
