// SPDX-License-Identifier: MIT
// Block reception against a sender played byte by byte on a pseudo-terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include <poll.h>
#include <unistd.h>

#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/limits.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "tests/receiver/blocks_player.h"
#include "tests/support/hexdump.h"

using namespace blocks_player;

namespace {

const Bytes kCancelSequence = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                               0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};

struct CheckCase {
  const char* name;
  bool crc;
  int opening;  // what the receiver asks for the first block with
};

class BlockCheckTest : public BlocksTest, public ::testing::WithParamInterface<CheckCase> {};

// The opening request follows the check the receiver wants; blocks of both
// lengths in one file are each taken at their own length; without an
// announced length (XMODEM) every block is written whole, padding included.
TEST_P(BlockCheckTest, MixedLengthsWrittenWhole) {
  const CheckCase& c = GetParam();
  receiver::UseCrc16 = c.crc ? 1 : 0;
  open_output("x.bin");
  Bytes one = pattern(1024, 1), two = pattern(128, 2), three = pattern(1024, 3);
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), c.opening);
  play(block(1, one, c.crc));
  EXPECT_EQ(answer(), kAck);
  play(block(2, two, c.crc));
  EXPECT_EQ(answer(), kAck);
  play(block(3, three, c.crc));
  EXPECT_EQ(answer(), kAck);
  play({kEot});
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(receiver::OutputFile, nullptr);
  EXPECT_TRUE(same_bytes(one + two + three, file("x.bin")));
  EXPECT_EQ(receiver::RemainingLength, receiver_limits::kUnknownLength) << "no announced length: no limit";
  EXPECT_EQ(messages_, "");
}

INSTANTIATE_TEST_SUITE_P(Checks, BlockCheckTest,
                         ::testing::Values(CheckCase{.name = "Crc16", .crc = true, .opening = kCrcRequest},
                                           CheckCase{.name = "Checksum", .crc = false, .opening = kNak}),
                         [](const auto& p) { return std::string(p.param.name); });

// YMODEM: the announced length cuts the last block, whatever its length.
TEST_F(BlocksTest, AnnouncedLengthCutsTheLastBlock) {
  struct Case {
    const char* name;
    long length;
    std::vector<int> blocks;  // data lengths
  } cases[] = {
      {.name = "inside a 128-byte block", .length = 1024 + 100, .blocks = {1024, 128}},
      {.name = "exactly whole blocks", .length = 1024 + 128, .blocks = {1024, 128}},
      {.name = "one byte", .length = 1, .blocks = {128}},
      {.name = "inside a 1024-byte block", .length = 1000, .blocks = {1024}},
  };
  receiver::UseCrc16 = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_output("y.bin");
    receiver::RemainingLength = c.length;
    receiver::LengthAnnounced = 1;
    Bytes sent;
    start([] { return receiver::receive_file_blocks(); });
    EXPECT_EQ(answer(), kCrcRequest);
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      Bytes data = pattern(static_cast<std::size_t>(c.blocks[i]), static_cast<uint32_t>(i + 7));
      sent = sent + data;
      play(block(static_cast<int>(i + 1), data, true));
      EXPECT_EQ(answer(), kAck);
    }
    play({kEot});
    EXPECT_EQ(answer(), kAck);
    ASSERT_EQ(finish(), OK);
    sent.resize(static_cast<std::size_t>(c.length));
    EXPECT_TRUE(same_bytes(sent, file("y.bin")));
    EXPECT_EQ(receiver::RemainingLength, 0);
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
}

// An EOT before the announced length is not the end: a stray one (noise
// before the next block) costs a NAK and a resend, and a file that stays short
// is cancelled instead of kept as complete.
TEST_F(BlocksTest, EarlyEotRefused) {
  receiver::UseCrc16 = 1;
  open_output("z.bin");
  receiver::RemainingLength = 300;
  receiver::LengthAnnounced = 1;
  Bytes one = pattern(128, 1), two = pattern(128, 2), three = pattern(128, 3);
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, one, true));
  EXPECT_EQ(answer(), kAck);
  play(Bytes{kEot} + block(2, two, true));
  EXPECT_EQ(answer(), kNak);
  EXPECT_TRUE(rest(150).empty()) << "the block behind the EOT is drained, not answered";
  play(block(2, two, true));
  EXPECT_EQ(answer(), kAck);
  play(block(3, three, true));
  EXPECT_EQ(answer(), kAck);
  play({kEot});
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  Bytes expected = one + two + three;
  expected.resize(300);
  EXPECT_TRUE(same_bytes(expected, file("z.bin")));
  EXPECT_EQ(messages_, "Retry 0: EOT 172 bytes short\n");

  ::testing::internal::CaptureStderr();
  capturing_ = true;
  open_output("short.bin");
  receiver::RemainingLength = 1000;
  receiver::LengthAnnounced = 1;
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, one, true));
  EXPECT_EQ(answer(), kAck);
  for (int eot = 1; eot < 5; ++eot) {
    play({kEot});
    EXPECT_EQ(answer(), kNak) << "EOT " << eot;
  }
  play({kEot});
  EXPECT_TRUE(same_bytes(kCancelSequence, rest()));
  EXPECT_EQ(finish(), ERROR);
  EXPECT_NE(receiver::OutputFile, nullptr) << "left for the driver's clean-up";
}

// The length a block 0 announces is the length, whatever its value: one that
// happens to equal the receiver's "nothing announced" default still makes an
// early EOT short, and one that makes no sense (negative) is no length at all,
// so no acknowledged data is dropped.
TEST_F(BlocksTest, AnnouncedLengthTakenAsGiven) {
  struct Case {
    const char* name;
    const char* info;
    int eot_answer;
    std::size_t stored;
  } cases[] = {
      {.name = "the default's value", .info = "2000000000", .eot_answer = kNak, .stored = 128},
      {.name = "negative", .info = "-5", .eot_answer = kAck, .stored = 128},
  };
  receiver::UseCrc16 = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver::reset_file_state();
    Bytes info = info_data(c.name, c.info);
    ASSERT_EQ(receiver::process_file_info(info.data(), 128), OK);
    Bytes data = pattern(128, 4);
    start([] { return receiver::receive_file_blocks(); });
    EXPECT_EQ(answer(), kCrcRequest);
    play(block(1, data, true));
    EXPECT_EQ(answer(), kAck);
    play({kEot});
    EXPECT_EQ(answer(), c.eot_answer);
    if (c.eot_answer == kAck) {
      ASSERT_EQ(finish(), OK);
    } else {
      for (int eot = 2; eot < 5; ++eot) {
        play({kEot});
        EXPECT_EQ(answer(), kNak);
      }
      play({kEot});
      EXPECT_TRUE(same_bytes(kCancelSequence, rest()));
      EXPECT_EQ(finish(), ERROR);
      EXPECT_EQ(receiver::close_abandoned_output(), 1);
    }
    EXPECT_EQ(file(c.name).size(), c.stored);
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
}

// A repeated block (its ACK was lost) is acknowledged again but written once.
TEST_F(BlocksTest, RepeatedBlockAcknowledgedAndWrittenOnce) {
  receiver::UseCrc16 = 1;
  open_output("d.bin");
  Bytes one = pattern(128, 11), two = pattern(128, 12);
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, one, true));
  EXPECT_EQ(answer(), kAck);
  play(block(1, one, true));
  EXPECT_EQ(answer(), kAck);
  play(block(2, two, true));
  EXPECT_EQ(answer(), kAck);
  play(block(2, two, true));
  EXPECT_EQ(answer(), kAck);
  play({kEot});
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  EXPECT_TRUE(same_bytes(one + two, file("d.bin")));
  EXPECT_EQ(messages_, "Retry 0: Received dup Sector\nRetry 0: Received dup Sector\n");
}

// Block numbers run modulo 256 and the count starts afresh with each file.
TEST_F(BlocksTest, BlockNumbersWrap) {
  receiver::UseCrc16 = 1;
  open_output("w.bin");
  Bytes expected;
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  for (int i = 1; i <= 258; ++i) {
    Bytes data = pattern(128, static_cast<uint32_t>(i));
    expected = expected + data;
    play(block(i % 256, data, true));
    ASSERT_EQ(answer(), kAck) << "block " << i;
  }
  play({kEot});
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  EXPECT_TRUE(same_bytes(expected, file("w.bin")));
}

// A block number that is neither the next nor the last fails the transfer and
// leaves the output open for the driver's clean-up.
TEST_F(BlocksTest, SyncError) {
  struct Case {
    const char* name;
    int number;
  } cases[] = {{.name = "skipped a block", .number = 4}, {.name = "went back", .number = 0}};
  receiver::UseCrc16 = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_output("s.bin");
    start([] { return receiver::receive_file_blocks(); });
    EXPECT_EQ(answer(), kCrcRequest);
    play(block(1, pattern(128, 1), true));
    EXPECT_EQ(answer(), kAck);
    play(block(2, pattern(128, 2), true));
    EXPECT_EQ(answer(), kAck);
    play(block(c.number, pattern(128, 3), true));
    EXPECT_EQ(finish(), ERROR);
    EXPECT_EQ(messages_, "Retry 0: Sync Error\n");
    EXPECT_TRUE(rest().empty()) << "the out-of-sequence block is not answered";
    EXPECT_NE(receiver::OutputFile, nullptr);
    EXPECT_EQ(receiver::close_abandoned_output(), 1);
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
}

// A damaged block is drained to its end and answered once; the resent block
// is taken.  Before the first good block the answer is the opening request.
TEST_F(BlocksTest, DamagedBlockDrainedAndRefused) {
  using Damage = Bytes (*)(int number, const Bytes& data, bool crc);
  struct Case {
    const char* name;
    bool crc;
    bool after_good_block;
    Damage bad;
    const char* message;
    int reply;
  } cases[] = {
      {.name = "CRC, first block",
       .crc = true,
       .after_good_block = false,
       .bad =
           [](int n, const Bytes& d, bool crc) {
             Bytes b = block(n, d, crc);
             b[500] ^= 1;
             return b;
           },
       .message = "CRC",
       .reply = kCrcRequest},
      {.name = "CRC byte, later block",
       .crc = true,
       .after_good_block = true,
       .bad =
           [](int n, const Bytes& d, bool crc) {
             Bytes b = block(n, d, crc);
             b[1028] ^= 1;
             return b;
           },
       .message = "CRC",
       .reply = kNak},
      {.name = "complement",
       .crc = true,
       .after_good_block = true,
       .bad =
           [](int n, const Bytes& d, bool crc) {
             Bytes b = block(n, d, crc);
             b[2] ^= 1;
             return b;
           },
       .message = "Sector number garbled",
       .reply = kNak},
      {.name = "checksum, first block",
       .crc = false,
       .after_good_block = false,
       .bad =
           [](int n, const Bytes& d, bool crc) {
             Bytes b = block(n, d, crc);
             b[1027] ^= 0x40;
             return b;
           },
       .message = "Checksum",
       .reply = kNak},
      {.name = "cut short",
       .crc = true,
       .after_good_block = true,
       .bad =
           [](int n, const Bytes& d, bool crc) {
             Bytes b = block(n, d, crc);
             b.resize(600);
             return b;
           },
       .message = "TIMEOUT",
       .reply = kNak},
      {.name = "noise as block start",
       .crc = true,
       .after_good_block = true,
       .bad =
           [](int, const Bytes&, bool) {
             return Bytes{'x', 'y', 'z'};
           },
       .message = "Got 0170 sector header",
       .reply = kNak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver::UseCrc16 = c.crc ? 1 : 0;
    open_output("e.bin");
    Bytes first = pattern(128, 9), good = pattern(1024, 5);
    Bytes expected;
    start([] { return receiver::receive_file_blocks(); });
    EXPECT_EQ(answer(), c.crc ? kCrcRequest : kNak);
    int number = 1;
    if (c.after_good_block) {
      play(block(number++, first, c.crc));
      EXPECT_EQ(answer(), kAck);
      expected = first;
    }
    play(c.bad(number, good, c.crc));
    EXPECT_EQ(answer(), c.reply);
    EXPECT_TRUE(rest(150).empty()) << "one answer per bad block";
    play(block(number, good, c.crc));
    EXPECT_EQ(answer(), kAck);
    play({kEot});
    EXPECT_EQ(answer(), kAck);
    ASSERT_EQ(finish(), OK);
    EXPECT_TRUE(same_bytes(expected + good, file("e.bin")));
    EXPECT_EQ(messages_, std::string("Retry 0: ") + c.message + "\n");
    ::testing::internal::CaptureStderr();
    capturing_ = true;
  }
}

// Five failed passes on one block: each is answered, then the cancel sequence.
TEST_F(BlocksTest, FiveFailedPassesCancel) {
  receiver::UseCrc16 = 1;
  open_output("f.bin");
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  for (int pass = 1; pass <= 5; ++pass) {
    play({'x'});
    EXPECT_EQ(answer(), kCrcRequest) << "pass " << pass;
  }
  EXPECT_TRUE(same_bytes(kCancelSequence, rest()));
  EXPECT_EQ(finish(), ERROR);
  std::string expected;
  for (int retry = 0; retry < 5; ++retry) expected += "Retry " + std::to_string(retry) + ": Got 0170 sector header\n";
  EXPECT_EQ(messages_, expected);
}

// A line that never goes quiet (a flood of noise) is not drained for ever:
// the passes still run out and the transfer is cancelled while it goes on.
TEST_F(BlocksTest, EndlessNoiseStillEndsThePasses) {
  receiver::UseCrc16 = 1;
  open_output("n.bin");
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  const Bytes noise(256, 'x');
  bool ended_during_flood = false;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < until) {
    if (result_.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
      ended_during_flood = true;
      break;
    }
    struct pollfd pf = {pair_.master, POLLOUT, 0};
    if (poll(&pf, 1, 10) > 0) (void)!::write(pair_.master, noise.data(), noise.size());
  }
  EXPECT_TRUE(ended_during_flood);
  EXPECT_EQ(finish(), ERROR);
  Bytes sent = rest();
  ASSERT_GE(sent.size(), kCancelSequence.size());
  EXPECT_TRUE(same_bytes(kCancelSequence, Bytes(sent.end() - 20, sent.end())));
}

// Two CANs in a row end the transfer without a cancel sequence of our own; a
// lone CAN between blocks is only a used pass.
TEST_F(BlocksTest, CancelNeedsTwoCans) {
  receiver::UseCrc16 = 1;
  open_output("c.bin");
  Bytes one = pattern(128, 1), two = pattern(128, 2);
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, one, true));
  EXPECT_EQ(answer(), kAck);
  play(Bytes{kCan} + block(2, two, true));
  EXPECT_EQ(answer(), kAck);
  play({kCan, kCan});
  EXPECT_EQ(finish(), ERROR);
  EXPECT_TRUE(rest().empty());
  EXPECT_EQ(messages_, "Retry 1: Sender CANcelled\n");
  ASSERT_EQ(receiver::closeit(), OK);
  EXPECT_TRUE(same_bytes(one + two, file("c.bin")));
}

// A full disk, as the output's write call reports it.
ssize_t disk_full(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

// Data that cannot be stored ends the transfer, and the file is never
// reported complete: the output is written in pieces of kOutputBuffer bytes;
// the block whose data finds the disk full is answered (the ACK goes before
// the write, so that the sender need not wait for it), and nothing after.
TEST_F(BlocksTest, WriteFailureEndsTheTransfer) {
  receiver::UseCrc16 = 1;
  open_output("x.bin");
  receiver::OutputSystem.write = disk_full;
  constexpr int kBuffered = static_cast<int>(receiver_limits::kOutputBuffer / 1024);
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  for (int n = 1; n <= kBuffered; ++n) {
    play(block(n, pattern(1024, static_cast<uint32_t>(n)), true));
    EXPECT_EQ(answer(), kAck) << "block " << n << " waits in the buffer";
  }
  play(block(kBuffered + 1, pattern(1024, 99), true));
  EXPECT_EQ(answer(), kAck) << "answered before it is written";
  EXPECT_EQ(answer(500), -1) << "nothing after the failed write";
  EXPECT_EQ(finish(), ERROR);
  EXPECT_EQ(messages_, "\r\ngw: cannot write x.bin: No space left on device\r\n");
  EXPECT_EQ(receiver::close_abandoned_output(), 1);
}

// An EOT whose output cannot be written out whole is not acknowledged.
TEST_F(BlocksTest, FailedCloseIsNotAcknowledged) {
  receiver::UseCrc16 = 1;
  open_output("x.bin");
  receiver::OutputSystem.write = disk_full;
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, pattern(128, 1), true));
  EXPECT_EQ(answer(), kAck) << "buffered: the failure shows at the close";
  play({kEot});
  EXPECT_EQ(answer(500), -1);
  EXPECT_EQ(finish(), ERROR);
  EXPECT_EQ(messages_, "\r\ngw: cannot write x.bin: No space left on device\r\nfile close ERROR\n");
  EXPECT_EQ(receiver::OutputFile, nullptr);
}

// Block 0: asked for with 'C', acknowledged; the bytes behind a 128-byte
// block 0 read as zero, whatever the buffer held before.
TEST_F(BlocksTest, InfoBlock) {
  receiver::UseCrc16 = 1;
  std::fill(receiver::BlockBuffer, receiver::BlockBuffer + 1024, 0xAA);
  Bytes info = info_data("name.txt", "1234 14371573462 100644 0 1 1234");
  start([] { return receiver::receive_info_block(receiver::BlockBuffer); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(0, info, true));
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  EXPECT_TRUE(same_bytes(info + Bytes(1024 - 128, 0), Bytes(receiver::BlockBuffer, receiver::BlockBuffer + 1024)));
  EXPECT_EQ(receiver::BlockLength, 128);
}

// A sender still ending its previous file: its EOT is acknowledged and block
// 0 asked for again.
TEST_F(BlocksTest, InfoBlockAfterStrayEot) {
  receiver::UseCrc16 = 1;
  Bytes info = info_data("", "");
  start([] { return receiver::receive_info_block(receiver::BlockBuffer); });
  EXPECT_EQ(answer(), kCrcRequest);
  play({kEot});
  EXPECT_EQ(answer(), kAck);
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(0, info, true));
  EXPECT_EQ(answer(), kAck);
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(receiver::BlockBuffer[0], 0);
  EXPECT_EQ(messages_, "Retry 0: Pathname fetch returned -10\n");
}

// A sender that starts with block 1 (plain XMODEM) has no block 0.
TEST_F(BlocksTest, InfoBlockMissing) {
  receiver::UseCrc16 = 1;
  start([] { return receiver::receive_info_block(receiver::BlockBuffer); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, pattern(128, 1), true));
  EXPECT_EQ(finish(), ERROR);
  EXPECT_TRUE(rest().empty());
}

// The fixed waits: silence after a good block is reported after 5 s, then
// every 4 s, each answered with NAK; the fifth ends in the cancel sequence.
TEST_F(BlocksTest, SilenceMidFile_Slow) {
  receiver::UseCrc16 = 1;
  open_output("t.bin");
  start([] { return receiver::receive_file_blocks(); });
  EXPECT_EQ(answer(), kCrcRequest);
  play(block(1, pattern(128, 1), true));
  EXPECT_EQ(answer(), kAck);
  auto since = std::chrono::steady_clock::now();
  std::vector<double> gaps;
  for (int pass = 1; pass <= 5; ++pass) {
    EXPECT_EQ(answer(7000), kNak) << "pass " << pass;
    auto now = std::chrono::steady_clock::now();
    gaps.push_back(std::chrono::duration<double>(now - since).count());
    since = now;
  }
  EXPECT_TRUE(same_bytes(kCancelSequence, rest()));
  EXPECT_EQ(finish(), ERROR);
  ASSERT_EQ(gaps.size(), 5u);
  EXPECT_NEAR(gaps[0], 5.1, 0.4);
  for (std::size_t i = 1; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], 4.1, 0.4) << "pass " << i + 1;
  EXPECT_EQ(messages_, "Retry 0: TIMEOUT\nRetry 1: TIMEOUT\nRetry 2: TIMEOUT\nRetry 3: TIMEOUT\nRetry 4: TIMEOUT\n");
}

}  // namespace
