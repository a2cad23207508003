// SPDX-License-Identifier: MIT
// An existing file the sender may replace (-y, ZMCLOB, gf's named file) or
// add to (ZMAPND): whatever ends the transfer early (a cancel, a time-out, a
// write that fails, a sync that fails), the old file is byte for byte what
// it was and no temporary file is left beside it; and nothing is
// acknowledged as complete before the file is on disk.
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "receiver/output_file.h"
#include "tests/receiver/transfer_fixture.h"

namespace {

using Bytes = wire::Bytes;

const Bytes kCancelSequence = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                               0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
const std::string kOld(30000, 'o');  // the old file

ssize_t disk_full(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}
int sync_fails(int) {
  errno = EIO;
  return -1;
}

enum class Protocol { Zmodem, Ymodem, Xmodem };
enum class Leave { OverwriteOption, Clobber, AppendWithY, NamedFile };
enum class Fault { Cancel, Timeout, WriteFails, SyncFails };

struct FailureCase {
  const char* name;
  Protocol protocol;
  Leave leave;
  Fault fault;
  const char* message;  // part of what the receiver says, or nullptr
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ReplacementFailureTest : public TransferTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReplacementFailureTest, OldFileStaysAsItWas) {
  const FailureCase& c = GetParam();
  write_file("t", kOld);
  receiver::OverwriteFiles = c.leave == Leave::Clobber ? 0 : 1;
  if (c.leave == Leave::AppendWithY) receiver::LocalManagement = ZMAPND;
  if (c.fault == Fault::WriteFails) receiver::OutputSystem.write = disk_full;
  if (c.fault == Fault::SyncFails) receiver::OutputSystem.fsync = sync_fails;
  // Beyond one output buffer, so that a failing write fails in mid-file.
  const Bytes data = blocks_player::pattern(receiver_limits::kOutputBuffer + 3000, 9);
  const std::string info = std::to_string(data.size()) + " 0 100644";
  const bool whole = c.fault == Fault::WriteFails || c.fault == Fault::SyncFails;
  Bytes after;  // what the receiver sent once the data began
  if (c.protocol == Protocol::Zmodem) {
    if (c.fault == Fault::Timeout) ReadTimeout = 1;
    ASSERT_TRUE(zmodem_offer_accepted("t", info, c.leave == Leave::Clobber ? ZMCLOB : 0));
    if (whole) {
      play_zmodem_file(data);
    } else {
      Bytes first(data.begin(), data.begin() + 1024);
      play(join(position(ZDATA, 0), wire::subpacket(first, 'i')));
      if (c.fault == Fault::Cancel) play(kCancelSequence);
    }
  } else {
    if (c.protocol == Protocol::Xmodem) {
      receiver::UseCrc16 = 1;
      start([] { return receiver::receive_transfer(1, "t"); });
      EXPECT_EQ(answer(), 'C');
    } else {
      ASSERT_TRUE(ymodem_offer_accepted("t", info));
    }
    if (whole) {
      (void)play_ymodem_data(data);
    } else {
      play(blocks_player::block(1, Bytes(data.begin(), data.begin() + 128), true));
      EXPECT_EQ(answer(), blocks_player::kAck);
      play({0x18, 0x18});
    }
  }
  after = read_until_quiet(pair_.master, 100);
  EXPECT_EQ(finish(), ERROR);
  EXPECT_EQ(read_file("t"), kOld) << "byte for byte the old file";
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"t"}) << "no temporary file left";
  if (c.message != nullptr) {
    EXPECT_NE(messages_.find(c.message), std::string::npos) << messages_;
  }
  // Never told the file is complete: no ACK before the cancel sequence, no
  // ZRINIT.
  EXPECT_TRUE(wire::hex_headers(after).empty() || wire::hex_headers(after).back().type != ZRINIT);
  if (c.protocol != Protocol::Zmodem) {
    EXPECT_TRUE(after.empty() || after[0] != blocks_player::kAck) << "the EOT is not acknowledged";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReplacementFailureTest,
    ::testing::Values(
        FailureCase{"ZmodemCancelledWithY", Protocol::Zmodem, Leave::OverwriteOption, Fault::Cancel, nullptr},
        FailureCase{"ZmodemCancelledClobber", Protocol::Zmodem, Leave::Clobber, Fault::Cancel, nullptr},
        FailureCase{"ZmodemTimedOutClobber_Slow", Protocol::Zmodem, Leave::Clobber, Fault::Timeout, nullptr},
        FailureCase{"ZmodemDiskFullWithY", Protocol::Zmodem, Leave::OverwriteOption, Fault::WriteFails,
                    "gw: cannot write t: No space left on device"},
        FailureCase{"ZmodemDiskFullClobber", Protocol::Zmodem, Leave::Clobber, Fault::WriteFails,
                    "gw: cannot write t: No space left on device"},
        FailureCase{"ZmodemSyncFailsClobber", Protocol::Zmodem, Leave::Clobber, Fault::SyncFails,
                    "gw: cannot sync t: Input/output error"},
        FailureCase{"ZmodemAppendCancelled", Protocol::Zmodem, Leave::AppendWithY, Fault::Cancel, nullptr},
        FailureCase{"ZmodemAppendDiskFull", Protocol::Zmodem, Leave::AppendWithY, Fault::WriteFails,
                    "gw: cannot write t: No space left on device"},
        FailureCase{"YmodemCancelledWithY", Protocol::Ymodem, Leave::OverwriteOption, Fault::Cancel, nullptr},
        FailureCase{"YmodemDiskFullWithY", Protocol::Ymodem, Leave::OverwriteOption, Fault::WriteFails,
                    "gw: cannot write t: No space left on device"},
        FailureCase{"YmodemSyncFailsWithY", Protocol::Ymodem, Leave::OverwriteOption, Fault::SyncFails,
                    "gw: cannot sync t: Input/output error"},
        FailureCase{"XmodemNamedFileCancelled", Protocol::Xmodem, Leave::NamedFile, Fault::Cancel, nullptr},
        FailureCase{"XmodemNamedFileSyncFails", Protocol::Xmodem, Leave::NamedFile, Fault::SyncFails,
                    "gw: cannot sync t: Input/output error"}),
    [](const auto& row) { return std::string(row.param.name); });

struct SkipCase {
  const char* name;
  bool existing;  // an old file, replaced with -y
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkippedHalfWayTest : public TransferTest, public ::testing::WithParamInterface<SkipCase> {};

// The sender skips the file half way: a new file keeps what arrived, with
// its time; a replacement is given up and the old file stays.
TEST_P(SkippedHalfWayTest, NewFileKeepsThePartOldFileStays) {
  const SkipCase& c = GetParam();
  if (c.existing) write_file("t", kOld);
  receiver::OverwriteFiles = 1;
  const Bytes part = blocks_player::pattern(1000, 4);
  ASSERT_TRUE(zmodem_offer_accepted("t", "5000 14371573662 100644"));
  play(join(join(position(ZDATA, 0), wire::subpacket(part, 'h')), wire::hex_header(ZSKIP, 0, 0, 0, 0)));
  EXPECT_EQ(next_header(), ZRINIT);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK) << messages_;
  EXPECT_EQ(list_directory(dir_), std::set<std::string>{"t"});
  if (c.existing) {
    EXPECT_EQ(read_file("t"), kOld);
  } else {
    EXPECT_EQ(read_file("t"), std::string(part.begin(), part.end()));
    struct stat st;
    ASSERT_EQ(stat("t", &st), 0);
    EXPECT_EQ(st.st_mtime, 014371573662L);
  }
}

INSTANTIATE_TEST_SUITE_P(Skips, SkippedHalfWayTest,
                         ::testing::Values(SkipCase{"NewFile", false}, SkipCase{"Replacement", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The sync that puts the file on disk comes before the answer that tells the
// sender it is complete: the hook looks at the line when the file's data is
// synced, and nothing may be on its way to the sender yet.
int MasterFd = -1;
int SyncsSeen = 0;
int SyncsWithAnswerPending = 0;

int sync_and_look(int fd) {
  ++SyncsSeen;
  pollfd p = {MasterFd, POLLIN, 0};
  if (poll(&p, 1, 50) > 0) ++SyncsWithAnswerPending;
  return fsync(fd);
}

class SyncOrderTest : public TransferTest, public ::testing::WithParamInterface<Protocol> {
 protected:
  void TearDown() override {
    TransferTest::TearDown();
    MasterFd = -1;
    SyncsSeen = SyncsWithAnswerPending = 0;
  }
};

TEST_P(SyncOrderTest, FileIsOnDiskBeforeItIsAcknowledged) {
  MasterFd = pair_.master;
  receiver::OutputSystem.fsync = sync_and_look;
  write_file("t", "old");
  receiver::OverwriteFiles = 1;
  const Bytes data = blocks_player::pattern(1000, 3);
  const std::string info = std::to_string(data.size()) + " 0 100644";
  if (GetParam() == Protocol::Zmodem) {
    ASSERT_TRUE(zmodem_offer_accepted("t", info));
    play_zmodem_file(data);
    EXPECT_EQ(next_header(), ZRINIT);
    end_zmodem_session();
  } else {
    ASSERT_TRUE(ymodem_offer_accepted("t", info));
    ASSERT_TRUE(play_ymodem_data(data));
    EXPECT_EQ(answer(), blocks_player::kAck);
    end_ymodem_batch();
  }
  EXPECT_EQ(finish(), OK) << messages_;
  EXPECT_EQ(read_file("t"), std::string(data.begin(), data.end()));
  EXPECT_EQ(SyncsSeen, 2) << "the file, then its directory";
  EXPECT_EQ(SyncsWithAnswerPending, 0);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SyncOrderTest, ::testing::Values(Protocol::Zmodem, Protocol::Ymodem),
                         [](const auto& row) { return row.param == Protocol::Zmodem ? "Zmodem" : "Ymodem"; });

}  // namespace
