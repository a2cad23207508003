// SPDX-License-Identifier: MIT
#include "sender/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "sender/settings.h"
#include "sender/xysend.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/xysend_player.h"
#include "tests/support/hexdump.h"
#include "tests/support/run_program.h"

namespace {

using player::kAck;
using player::kCan;
using player::kNak;

// Ten cancel bytes, then ten backspaces: 20 bytes in all. Tests that compare the whole line with
// it also prove that nothing else was sent.
const std::vector<uint8_t> kCancel = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan,
                                      8,    8,    8,    8,    8,    8,    8,    8,    8,    8};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using Batch = SenderOnPty;

TEST_F(Batch, ThreeNamesOneMissingSendsTheOthersAndCountsOnlyThem) {
  std::string a = make_file("a.txt", "first file\n");
  std::string b = dir_ + "/missing";
  std::string c = make_file("c.bin", std::string("\x41\x0D\x0A\x42\x1A\x43", 6));
  // CR LF and 0x1A, the byte used as block padding further down, sit inside the data, so a
  // translation of line ends or a cut at the first pad byte would show.
  char* names[] = {a.data(), b.data(), c.data()};
  sender::countem(3, names);
  EXPECT_EQ(sender::FilesRemaining, 2);
  EXPECT_EQ(sender::BytesRemaining, 11 + 6);

  // The sender runs while the player answers it, and the lambda holds `names` by reference: the
  // array and the strings it points into must live until finish() returns.
  start([&] { return sender::send_batch(3, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  ASSERT_EQ(finish(), OK);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.txt");
  EXPECT_TRUE(same_bytes(bytes_of("first file\n"), files[0].data));
  EXPECT_EQ(files[1].name, "c.bin");
  // The space belongs to the comparison: without it a size of 60 or 6144 would pass as well.
  EXPECT_EQ(files[1].info.substr(0, 2), "6 ") << "size as stored";
  EXPECT_TRUE(same_bytes(bytes_of(std::string("\x41\x0D\x0A\x42\x1A\x43", 6)), files[1].data));
  // The second file's information counts only itself: 1 file, 6 bytes to go.
  EXPECT_NE(files[1].info.find(" 0 1 6"), std::string::npos) << files[1].info;
  // One, not two: countem() met the same missing name earlier and left the failure count to the
  // sending pass.
  EXPECT_EQ(sender::OpenFailures, 1);
  EXPECT_EQ(sender::FilesOpened, 2);
}

TEST_F(Batch, DeleteAfterSendRemovesEachSentFile) {
  std::string a = make_file("gone", "x");
  sender::DeleteAfterSend = 1;
  char* names[] = {a.data()};
  start([&] { return sender::send_batch(1, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  ASSERT_EQ(finish(), OK);
  ASSERT_EQ(files.size(), 1u);
  // Looked at only after finish(), since the sender may remove the file after the player has its
  // last byte.
  EXPECT_FALSE(exists(a));
}

TEST_F(Batch, FailedTransferKeepsTheFileAndStopsTheBatch) {
  std::string a = make_file("kept", "x");
  std::string b = make_file("never", "y");
  sender::DeleteAfterSend = 1;
  char* names[] = {a.data(), b.data()};
  start([&] { return sender::send_batch(2, names); });
  player::send(master(), {'C'});
  ASSERT_EQ(player::read_block(master(), true).number, 0);
  // The ACK accepts block 0, so the file is already open and announced when the cancel arrives.
  // That is why FilesOpened is 1 below: the failure falls on the first file and the second is
  // never reached.
  player::send(master(), {kAck, kCan});  // cancelled before the data
  ASSERT_EQ(finish(), ERROR);
  EXPECT_TRUE(exists(a));
  EXPECT_TRUE(exists(b));
  EXPECT_EQ(sender::FilesOpened, 1);
}

TEST_F(Batch, NoFileOpenedTellsTheBlockReceiverByCancelling) {
  std::string missing = dir_ + "/none";
  char* names[] = {missing.data()};
  start([&] { return sender::send_batch(1, names); });
  player::send(master(), {'C'});
  std::vector<uint8_t> line = read_until_quiet(master(), 300);
  ASSERT_EQ(finish(), OK);
  // The whole line is compared, so an empty block 0, the usual end of a batch, would fail here.
  // The call itself still returns OK; the failure shows only in ExitCode and OpenFailures.
  EXPECT_TRUE(same_bytes(kCancel, line));
  EXPECT_EQ(sender::ExitCode, 1);
  EXPECT_EQ(sender::OpenFailures, 1);
}

TEST_F(Batch, RefusedFilesCountAsNotOpened) {
  std::string big = dir_ + "/big";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 0x100000000 is 4294967296, one more than an unsigned 32-bit size can hold. ftruncate() sets
  // that length without writing any data.
  ASSERT_EQ(ftruncate(fd, 0x100000000LL), 0) << "sparse 4 GiB file";
  close(fd);
  std::string sub = dir_ + "/sub";
  mkdir(sub.c_str(), 0755);
  char* names[] = {big.data(), sub.data()};
  sender::countem(2, names);
  EXPECT_EQ(sender::FilesRemaining, 0);
  // A refused file is no error to the caller: both calls must return OK. The && gives true, which
  // finish() hands back as 1, and the second file is tried only if the first returned as expected.
  start([&] { return sender::send_one_file(big.c_str()) == OK && sender::send_one_file(sub.c_str()) == 0; });
  ASSERT_EQ(finish(), 1);
  EXPECT_NE(err_.find("too large to send"), std::string::npos) << err_;
  EXPECT_NE(err_.find("is a directory"), std::string::npos) << err_;
  EXPECT_EQ(sender::OpenFailures, 2);
  EXPECT_EQ(sender::FilesOpened, 0);
  EXPECT_TRUE(read_until_quiet(master(), 50).empty()) << "nothing sent";
  unlink(big.c_str());
}

// A local name reaches a message as every name does, bytes outside
// printable ASCII shown as '?': a name that a directory listing hands over
// cannot drive the terminal (ESC, a raw CSI 0x9b, CSI in UTF-8).
TEST_F(Batch, NamesInMessagesHoldOnlyPrintableAscii) {
  // The literal is split after \x9b because a hex escape takes every hex digit that follows:
  // "\x9b1m" would read as the single escape \x9b1.
  const std::string name = dir_ +
                           "/a\x1b[2J\x9b"
                           "1m\xc2\x9bz";
  // One '?' for each byte, not for each character: ESC and 0x9b give one each, the two-byte UTF-8
  // sequence c2 9b gives two.
  const std::string shown = dir_ + "/a?[2J?1m??z";
  const std::string missing = name;
  const std::string sub = name + "d";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  // The last path component has 11 + 300 = 311 bytes, above the 255 that Linux file systems
  // commonly allow.
  const std::string too_long = name + std::string(300, 'x');
  start([&] {
    return sender::send_one_file(missing.c_str()) == OK && sender::send_one_file(sub.c_str()) == OK &&
                   sender::send_one_file(too_long.c_str()) == OK
               ? 0
               : 1;
  });
  ASSERT_EQ(finish(), 0);
  EXPECT_NE(err_.find("\r\nkw: cannot open " + shown + ": No such file or directory\r\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("\r\nkw: " + shown + "d: is a directory, not sent\r\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("\r\nkw: " + shown + std::string(300, 'x') + ": name too long, not sent\r\n"), std::string::npos)
      << err_;
  // Works whether char is signed or not: a byte from 0x80 up is either negative and fails the
  // lower bound, or fails the upper one. DEL (0x7f) is refused too.
  for (char c : err_) EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) << err_;
  EXPECT_EQ(sender::OpenFailures, 3);
}

struct RestrictedCase {
  const char* name;
  bool violation;
};

TEST_F(Batch, RestrictedShellNames) {
  // Backslashes and drive letters are ordinary characters to the check; only '/' separates
  // components. The names that pass must not exist on the test machine, for each is expected to
  // fail at opening.
  const RestrictedCase cases[] = {
      {.name = "../x", .violation = true},
      {.name = "a/../b", .violation = true},
      {.name = "/etc/motd", .violation = true},
      {.name = "/usr/spool/uucppublicx", .violation = false},  // only the first 21 characters are compared
      {.name = "/usr/spool/uucppublic/x", .violation = false},
      {.name = "sub/x", .violation = false},
      {.name = "..\\x", .violation = false},
      {.name = "C:\\x", .violation = false},
  };
  sender::RestrictedShell = 1;
  for (const RestrictedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The count adds up over calls, so it starts again for each case; otherwise the expected 1
    // would hold for the first passing name only.
    sender::OpenFailures = 0;
    start([&] { return sender::send_one_file(c.name); });
    int result = finish();
    std::vector<uint8_t> line = read_until_quiet(master(), 50);
    if (c.violation) {
      EXPECT_EQ(result, ERROR);
      EXPECT_EQ(err_, "\r\nkw:\tSecurity Violation\r\n");
      EXPECT_TRUE(same_bytes(kCancel, line));
    } else {
      EXPECT_EQ(result, OK);
      EXPECT_EQ(sender::OpenFailures, 1) << "passed the check, then not found";
      EXPECT_TRUE(line.empty());
    }
  }
}

// The real programs over a pseudo-terminal.
class BatchProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = open_pty_pair();
    dir_ = make_temp_dir();
  }
  void TearDown() override { close_pty_pair(pair_); }
  // The port and time-out options go in front of the caller's arguments, so they precede the file
  // names. `args` is a copy, and the program runs in dir_, which lets tests give bare names.
  Program start(const char* name, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), {"-P", pair_.slave_path, "-t", "10"});
    return start_program(std::string(KWGW_BIN_DIR) + "/" + name, args, dir_, env, name);
  }
  PtyPair pair_;
  std::string dir_;
};

TEST_F(BatchProgram, KjThreeNamesOneMissingEndsWithStatus1) {
  write_file(dir_ + "/a", std::string(3000, 'a'));
  write_file(dir_ + "/c", "");
  Program kj = start("kj", {"a", "b", "c"});
  std::vector<player::ReceivedFile> files = player::receive_batch(pair_.master);
  ProgramResult r = wait_program(kj, 10000);
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a");
  // 3000 bytes are 2 * 1024 + 952, and the rest also travels in a 1024-byte block with 72 bytes of
  // padding. The data compared next has exactly 3000 bytes, without that padding.
  EXPECT_EQ(files[0].lengths, (std::vector<int>{1024, 1024, 1024}));
  EXPECT_TRUE(same_bytes(bytes_of(std::string(3000, 'a')), files[0].data));
  EXPECT_EQ(files[1].name, "c");
  EXPECT_TRUE(files[1].data.empty());
}

TEST_F(BatchProgram, StandardInputIsAnnouncedUnderOnameOrS0) {
  struct Case {
    const char* oname;
    const char* announced;
  };
  // Both runs share one pseudo-terminal, so each program must have ended before the next one
  // starts.
  for (const Case& c : {Case{"ONAME=", "s0.kw"}, Case{"ONAME=report.txt", "report.txt"}}) {
    SCOPED_TRACE(c.oname);
    Program kj = start("kj", {"-"}, {c.oname});
    std::vector<player::ReceivedFile> files = player::receive_batch(pair_.master);
    ProgramResult r = wait_program(kj, 10000);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, c.announced);
    EXPECT_EQ(files[0].info, "") << "no information text for standard input";
  }
}

TEST_F(BatchProgram, DeleteAfterSendKeepsAFileNamedDash) {
  // This is the file that removing the name "-" in the program's working directory would hit.
  // Reading it back at the end shows that it was neither deleted nor changed.
  write_file(dir_ + "/-", "not the data that was sent");
  Program kj = start("kj", {"-u", "-"}, {"ONAME="});
  std::vector<player::ReceivedFile> files = player::receive_batch(pair_.master);
  ProgramResult r = wait_program(kj, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_file(dir_ + "/-"), "not the data that was sent");
}

TEST_F(BatchProgram, RestrictedShellViolationCancelsWithStatus128) {
  // The missing name comes first so that its failure is counted before the violation ends the run.
  Program kj = start("kj", {"missing", "../x"}, {"SHELL=/usr/local/bin/rsh"});
  ProgramResult r = wait_program(kj, 10000);
  EXPECT_EQ(r.status, 129) << "128 for the violation, bit 0 for the missing file";
  EXPECT_NE(r.err.find("\r\nkj:\tSecurity Violation\r\n"), std::string::npos) << r.err;
  std::vector<uint8_t> line = read_until_quiet(pair_.master, 200);
  EXPECT_EQ(line.size(), 40u) << "cancel sequence from the check, then from the failed session";
}

TEST_F(BatchProgram, KfSendsOneFileWithChecksumsAndConsoleLines) {
  std::string content(700, 0);
  // The cast wraps at 256, so every byte value occurs, 0x1A included. The last byte is 699 - 512 =
  // 187, which cannot be mistaken for padding.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i);
  write_file(dir_ + "/x.bin", content);
  Program kf = start("kf", {"x.bin"});
  // NAK asks for checksum blocks, where 'C' would ask for CRC; the `false` passed to
  // receive_data() matches it.
  player::send(pair_.master, {kNak});
  player::ReceivedFile file;
  ASSERT_TRUE(player::receive_data(pair_.master, false, &file));
  ProgramResult r = wait_program(kf, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind() with position 0 tests for a prefix. The announced count is rounded down: 700 / 128
  // gives 5, though six blocks are sent.
  EXPECT_EQ(r.err.rfind("Sending x.bin, 5 blocks: Give your local XMODEM receive command now.\r\n", 0), 0u) << r.err;
  EXPECT_EQ(file.lengths, std::vector<int>(6, 128));
  std::vector<uint8_t> expected(content.begin(), content.end());
  // Six blocks hold 768 bytes, so 68 pad bytes follow the content. They stay in the comparison, as
  // no size is announced by which the receiver could cut them.
  expected.resize(768, 0x1A);
  EXPECT_TRUE(same_bytes(expected, file.data));
}

TEST_F(BatchProgram, KfWithNoFileOpenedEndsWithStatus129) {
  Program kf = start("kf", {"nothing-here"});
  ProgramResult r = wait_program(kf, 10000);
  EXPECT_EQ(r.status, 129);
  EXPECT_NE(r.err.find("\r\nCan't open any requested files.\r\n"), std::string::npos) << r.err;
  std::vector<uint8_t> line = read_until_quiet(pair_.master, 200);
  // This must be an ASSERT: the next line steps 20 bytes into the vector, which is undefined if it
  // is shorter. Only these first 20 are compared, so further output is allowed.
  ASSERT_GE(line.size(), 20u);
  EXPECT_TRUE(same_bytes(kCancel, std::vector<uint8_t>(line.begin(), line.begin() + 20)));
}

}  // namespace
