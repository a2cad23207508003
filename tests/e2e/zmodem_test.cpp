// SPDX-License-Identifier: MIT
// ZMODEM between kw and gw over the virtual null-modem: batches of every
// size, the options that change the framing, faulty lines, an interrupt
// during the data, remote commands, and a resumed transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/wait_for.h"

namespace {

using namespace harness;

// Sizes around the subpacket and buffer lengths, a few MB, and a batch of
// many small files: each arrives exact, with its time, and both ends report
// success.
TEST(Zmodem, BatchArrivesExactWithTimes) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  std::vector<std::size_t> sizes = {0, 1, 1023, 1024, 1025, 3 * 1024 * 1024 + 17};
  for (int i = 0; i < 120; ++i) sizes.push_back(static_cast<std::size_t>(i * 37 % 700));
  std::vector<SentFile> files = make_files(from, sizes, 500);
  Outcome o = transfer({}, {.program = "kw", .args = with_files({"-t", "10"}, files), .dir = from},
                       {.program = "gw", .args = {"-t", "10"}, .dir = to});
  ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
  ASSERT_EQ(o.sender.status, 0) << o.sender.err;
  expect_arrived(to, files);
}

// Names with bytes outside printable ASCII, sent and received with every
// debug line on: nothing either program writes, on standard error or in
// its log, holds such a byte, since every name and every text from the far
// end goes through the one sanitiser.  A name with a control character or
// a bidirectional control is refused (kw goes on, gw fails those files),
// one in UTF-8 arrives.
TEST(Zmodem, NamesReachNoMessageRaw) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  const std::string escape = "a\x1b[2Jb",
                    csi =
                        "c\xc2\x9b"
                        "1m",
                    bidi = "report\xe2\x80\xaetxt.exe", accented = "caf\xc3\xa9";
  for (const std::string& name : {escape, csi, bidi, accented}) write_file(from + "/" + name, "data of " + name);
  Outcome o = transfer({}, {.program = "kw", .args = {"-vvvv", "-t", "10", escape, csi, bidi, accented}, .dir = from},
                       {.program = "gw", .args = {"-vvvv", "-t", "10"}, .dir = to});
  EXPECT_EQ(o.sender.status, 0) << o.sender.err;
  EXPECT_EQ(o.receiver.status, 128) << "three files did not arrive: " << read_file(to + "/gwlog");
  EXPECT_EQ(list_directory(to), (std::set<std::string>{accented, "gwlog"}));
  const std::string kwlog = read_file(from + "/kwlog"), gwlog = read_file(to + "/gwlog");
  EXPECT_NE(kwlog.find("kw: report???txt.exe: skipped by the receiver"), std::string::npos) << kwlog;
  EXPECT_NE(gwlog.find("gw: report???txt.exe: file name with a control character refused"), std::string::npos) << gwlog;
  for (const std::string& text : {kwlog, gwlog, o.sender.err, o.sender.out, o.receiver.err, o.receiver.out}) {
    for (char c : text) {
      EXPECT_TRUE(c == '\r' || c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f))
          << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in\n"
          << text;
    }
  }
}

struct OptionsCase {
  const char* name;
  std::vector<std::string> sender, receiver, cable;
};

// The options that change how the data is framed and checked: CRC-16, every
// control character escaped, a window, a shorter frame, and the subpacket
// lengths the bit rate chooses (the line itself is not paced here).
TEST(Zmodem, OptionsThatChangeTheFraming) {
  const OptionsCase cases[] = {
      {.name = "CRC-16", .sender = {"-o"}, .receiver = {}, .cable = {}},
      {.name = "escape controls at the sender", .sender = {"-e"}, .receiver = {}, .cable = {}},
      {.name = "escape controls at the receiver", .sender = {}, .receiver = {"-e"}, .cable = {}},
      {.name = "window 2048", .sender = {"-w", "2048"}, .receiver = {}, .cable = {}},
      {.name = "window 256", .sender = {"-w", "256"}, .receiver = {}, .cable = {}},
      {.name = "frames of 256", .sender = {"-l", "256"}, .receiver = {}, .cable = {}},
      {.name = "subpackets of 100", .sender = {"-L", "100"}, .receiver = {}, .cable = {}},
      {.name = "2400 bit/s: 512", .sender = {"-B", "2400"}, .receiver = {"-B", "2400"}, .cable = {}},
      {.name = "1200 bit/s: 256", .sender = {"-B", "1200"}, .receiver = {"-B", "1200"}, .cable = {}},
      {.name = "300 bit/s: 128", .sender = {"-B", "300"}, .receiver = {"-B", "300"}, .cable = {}},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<SentFile> files = make_files(from, {0, 1025, 70000}, 600);
    std::vector<std::string> sender = {"-t", "10"};
    sender.insert(sender.end(), c.sender.begin(), c.sender.end());
    std::vector<std::string> receiver = {"-t", "10"};
    receiver.insert(receiver.end(), c.receiver.begin(), c.receiver.end());
    Outcome o = transfer(c.cable, {.program = "kw", .args = with_files(sender, files), .dir = from},
                         {.program = "gw", .args = receiver, .dir = to});
    ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
    ASSERT_EQ(o.sender.status, 0) << o.sender.err;
    expect_arrived(to, files);
  }
}

// Paced like real lines: the data keeps up and arrives exact.
TEST(Zmodem, PacedLines_Slow) {
  for (const char* rate : {"115200", "1000000"}) {
    SCOPED_TRACE(rate);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<SentFile> files = make_files(from, {40000, 1}, 700);
    Outcome o = transfer({"-b", rate}, {.program = "kw", .args = with_files({"-B", rate}, files), .dir = from},
                         {.program = "gw", .args = {"-B", rate}, .dir = to});
    ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
    ASSERT_EQ(o.sender.status, 0) << o.sender.err;
    expect_arrived(to, files);
  }
}

// Seeded faults both ways, from a few to one in a thousand bytes, with and
// without streaming: every run ends with every file intact, or with status
// 128; a file the receiver finished is never damaged.
TEST(Zmodem, FaultyLineIntactOrFailed_Slow) {
  struct Line {
    uint32_t seed;
    std::vector<std::string> faults;
    std::vector<std::string> sender;
  };
  const Line lines[] = {
      {1, {"-f", "100"}, {}},
      {2, {"-f", "300", "-x", "100", "-i", "100"}, {}},
      {3, {"-r", "100", "-R", "20"}, {}},
      {4, {"-f", "1000"}, {}},
      {5, {"-f", "1000", "-x", "300"}, {"-o"}},
      {6, {"-f", "300", "-x", "100"}, {"-e"}},
      {7, {"-f", "300"}, {"-w", "2048"}},
      {8, {"-x", "1000", "-r", "200"}, {"-B", "2400"}},
      // Streaming over 20 ms of delay: a window in flight at every ZRPOS.
      {11, {"-l", "20", "-f", "100"}, {"-S"}},
      {12, {"-l", "20", "-f", "300", "-x", "100", "-i", "100"}, {"-S"}},
      {13, {"-l", "20", "-r", "100", "-R", "20"}, {"-S"}},
      {14, {"-l", "20", "-f", "1000"}, {"-S"}},
  };
  std::vector<AtOnce> runs;
  for (const Line& line : lines) {
    std::vector<std::string> cable = {"-b", "1000000", "-s", std::to_string(line.seed)};
    cable.insert(cable.end(), line.faults.begin(), line.faults.end());
    std::vector<std::string> sender = {"-t", "10"};
    sender.insert(sender.end(), line.sender.begin(), line.sender.end());
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<SentFile> files = make_files(from, {60000, 1025, 300}, line.seed * 11);
    runs.push_back({.name = "seed " + std::to_string(line.seed),
                    .cable = cable,
                    .sender = {.program = "kw", .args = with_files(sender, files), .dir = from},
                    .receiver = {.program = "gw", .args = {"-t", "10"}, .dir = to},
                    .files = files,
                    .limit_ms = 110000});
  }
  transfer_at_once(runs);
  const Tally tally = expect_each_intact_or_failed(runs);
  EXPECT_GT(tally.retried, 0) << "the faults never reached the protocol";
  EXPECT_GT(tally.succeeded, 0) << "no run survived the faults";
}

// An interrupt to the sender while data flows abandons the frame in progress;
// the sender resumes from the position the receiver gives and the file
// completes.  Streaming, the receiver's data stops only once the line's
// buffers have drained (a pseudo-terminal holds some 18 KiB of the
// abandoned frame, more than a second and a half at 115200 bit/s), and the
// receiver's word comes a time-out after that: the sender there waits long
// enough for a loaded machine too.
// The interrupts come seconds apart: one soon after another ends the send.
TEST(Zmodem, InterruptDuringTheDataResumes_Slow) {
  struct Case {
    const char* name;
    std::vector<std::string> cable, sender;
  } cases[] = {
      {.name = "stop and wait", .cable = {"-b", "115200"}, .sender = {"-t", "10"}},
      {.name = "streaming over 20 ms", .cable = {"-b", "115200", "-l", "20"}, .sender = {"-S", "-t", "150"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<SentFile> files = make_files(from, {200000}, 800);
    Cable cable = start_cable(c.cable);
    Program r = start_program(std::string(KWGW_BIN_DIR) + "/gw", {"-P", cable.a, "-t", "10"}, to);
    std::vector<std::string> sender = {"-P", cable.b};
    sender.insert(sender.end(), c.sender.begin(), c.sender.end());
    Program s = start_program(std::string(KWGW_BIN_DIR) + "/kw", with_files(sender, files), from);
    // Each interrupt once more of the file has reached the receiver's disk
    // (it writes 8 KiB at a time), all of them well before its end, and
    // each more than 4 s of data after the one before.
    const std::string arriving = to + "/" + files[0].name;
    for (long long reached : {20000, 80000, 140000}) {
      ASSERT_TRUE(wait_for::file_reaches(arriving, reached, 30000)) << "no data flows";
      kill(s.pid, SIGINT);
    }
    ProgramResult receiver = wait_program(r, 60000);
    ProgramResult sender_end = wait_program(s, 5000);
    (void)stop_cable(cable);
    ASSERT_EQ(sender_end.status, 0) << sender_end.err << "--- receiver:\n" << receiver.err;
    ASSERT_EQ(receiver.status, 0) << receiver.err;
    expect_arrived(to, files);
  }
}

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* made;  // a file the command creates at the receiver, or nullptr
};

// Commands run at the receiver; the far command's status is the sender's.
TEST(Zmodem, RemoteCommands) {
  const CommandCase cases[] = {
      {.name = "status 3", .args = {"-c", "exit 3"}, .status = 3, .made = nullptr},
      {.name = "status 0, runs", .args = {"-c", "echo ran > made"}, .status = 0, .made = "made"},
      {.name = "acknowledged first, runs after", .args = {"-i", "echo ran > early"}, .status = 0, .made = "early"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    std::vector<std::string> args = {"-t", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome o = transfer({}, {.program = "kw", .args = args, .dir = from},
                         {.program = "gw", .args = {"-t", "10"}, .dir = to});
    EXPECT_EQ(o.sender.status, c.status) << o.sender.err;
    EXPECT_EQ(o.receiver.status, 0) << o.receiver.err;
    if (c.made != nullptr) {
      // With -i the command runs after the exchange: give it a moment.
      (void)wait_for::file_reaches(to + "/" + c.made, 4, 1000);
      EXPECT_EQ(read_file(to + "/" + c.made), "ran\n");
    }
  }
}

// A transfer cut half way (both programs killed) and started again with -r
// continues the copy the receiver kept and ends byte-identical.
TEST(Zmodem, CutTransferResumes_Slow) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  std::vector<SentFile> files = make_files(from, {200000}, 900);
  Cable cable = start_cable({"-b", "115200"});
  Program r = start_program(std::string(KWGW_BIN_DIR) + "/gw", {"-P", cable.a, "-t", "10"}, to);
  Program s = start_program(std::string(KWGW_BIN_DIR) + "/kw", with_files({"-P", cable.b, "-t", "10"}, files), from);
  // Cut once a good part of the file is on the receiver's disk.
  ASSERT_TRUE(wait_for::file_reaches(to + "/" + files[0].name, 30000, 30000)) << "no data flows";
  kill(s.pid, SIGKILL);
  kill(r.pid, SIGTERM);
  (void)wait_program(s, 5000);
  (void)wait_program(r, 5000);
  (void)stop_cable(cable);
  const std::string partial = read_file(to + "/" + files[0].name);
  ASSERT_GT(partial.size(), 0u);
  ASSERT_LT(partial.size(), files[0].data.size());

  Outcome o = transfer({}, {.program = "kw", .args = with_files({"-t", "10", "-r"}, files), .dir = from},
                       {.program = "gw", .args = {"-t", "10", "-v"}, .dir = to});
  ASSERT_EQ(o.sender.status, 0) << o.sender.err;
  ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
  EXPECT_NE(read_file(to + "/gwlog").find("Resuming " + files[0].name + " at " + std::to_string(partial.size())),
            std::string::npos)
      << read_file(to + "/gwlog");
  expect_arrived(to, files);
}

// A file one byte short of 4 GiB (sparse: only its ends hold data), resumed
// from a copy that lacks its last 100000 bytes: the positions near 2^32 - 1
// travel right, the CRC of the kept part is worked out on both sides, and
// the copy ends byte-identical.  A file of 4 GiB is refused before any offer.
TEST(Zmodem, LargestFileResumedNearTheTopOfThePositions_Slow) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  const long long size = 4294967295LL;
  const std::string tail = random_bytes(100000, 1234), middle = random_bytes(10000, 4321);
  for (const std::string& dir : {from, to}) {
    std::FILE* f = std::fopen((dir + "/huge").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseeko(f, (1LL << 31) - 5000, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(middle.data(), 1, middle.size(), f), middle.size());
    if (dir == from) {
      ASSERT_EQ(fseeko(f, size - 100000, SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), f), tail.size());
    }
    ASSERT_EQ(std::fclose(f), 0);
    ASSERT_EQ(truncate((dir + "/huge").c_str(), dir == from ? size : size - 100000), 0);
  }
  set_mtime(from + "/huge", 1600000000L);
  write_file(from + "/too-big", "");
  ASSERT_EQ(truncate((from + "/too-big").c_str(), 1LL << 32), 0);

  Outcome o = transfer({}, {.program = "kw", .args = {"-r", "huge", "too-big"}, .dir = from},
                       {.program = "gw", .args = {"-v"}, .dir = to}, 100000);
  EXPECT_EQ(o.sender.status, 1) << "the file of 4 GiB counts as not opened\n" << o.sender.err;
  ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
  EXPECT_NE(read_file(to + "/gwlog").find("Resuming huge at 4294867295"), std::string::npos);
  EXPECT_FALSE(exists(to + "/too-big"));
  EXPECT_EQ(mtime_of(to + "/huge"), 1600000000L);
  std::FILE* got = std::fopen((to + "/huge").c_str(), "rb");
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(fseeko(got, 0, SEEK_END), 0);
  EXPECT_EQ(ftello(got), size);
  std::string back(100000, '\0');
  ASSERT_EQ(fseeko(got, size - 100000, SEEK_SET), 0);
  ASSERT_EQ(std::fread(back.data(), 1, back.size(), got), back.size());
  EXPECT_TRUE(back == tail);
  std::fclose(got);
  for (const std::string& path : {from + "/huge", from + "/too-big", to + "/huge"}) unlink(path.c_str());
}

}  // namespace
