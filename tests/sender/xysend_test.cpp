// SPDX-License-Identifier: MIT
#include "sender/xysend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "frame/vocabulary.h"
#include "sender/batch.h"
#include "sender/settings.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/xysend_player.h"
#include "tests/support/hexdump.h"

namespace {

using player::kAck;
using player::kCan;
using player::kEot;
using player::kNak;

// The texts expected in block 0 spell this value in octal, so a change here has to be carried into
// each of them.
constexpr time_t kMtime = 1700000000;  // octal 14524770400

// Sets access and modification time alike, before the sender opens the file. The ASSERT leaves
// only this helper when it fails; the calling test goes on.
void set_mtime(const std::string& path) {
  struct timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The 128 bytes a file information block should hold.
std::vector<uint8_t> info_block(const std::string& name, const std::string& text, int size) {
  // The zero fill supplies the NUL behind the name and everything after the text. Nothing checks
  // the lengths: name, NUL and text must stay below byte 126, where the block count is written
  // over whatever stands there.
  std::vector<uint8_t> b(128, 0);
  std::memcpy(b.data(), name.data(), name.size());
  std::memcpy(b.data() + name.size() + 1, text.data(), text.size());
  // The count of 128-byte blocks is rounded up and stored high byte first: 40000 bytes give 40127
  // / 128 = 313, which is 0x0139, so byte 126 is 0x01 and byte 127 is 0x39.
  b[126] = static_cast<uint8_t>(((size + 127) / 128) >> 8);
  b[127] = static_cast<uint8_t>((size + 127) / 128);
  return b;
}

using XySend = SenderOnPty;

TEST_F(XySend, FileInformationBlockCarriesSizeTimeModeAndCounts) {
  std::string a = make_file("alpha.bin", std::string(40000, 'x'), 0640);
  std::string b = make_file("beta", "12345");
  set_mtime(a);
  char* names[] = {a.data(), b.data()};
  // The last two fields of the text come from these totals, so they have to be counted before the
  // header is sent.
  sender::countem(2, names);
  ASSERT_EQ(sender::FilesRemaining, 2);
  ASSERT_EQ(sender::BytesRemaining, 40005);

  char working[sender_limits::kWorkingName];
  // The file is opened by its whole path and the same path goes into the working buffer; the block
  // is still expected to announce alpha.bin without its directory.
  std::snprintf(working, sizeof working, "%s", a.c_str());
  ASSERT_TRUE(sender::open_input(a.c_str()));
  start([&] { return sender::send_file_header(working); });
  // A 'C' asks for CRC blocks, which is why the block is read with the CRC check and BlockCrc is 1
  // afterwards. The ACK then lets the call on the sender's thread return, and finish joins that
  // thread before the captured buffer goes out of scope.
  player::send(master(), {'C'});
  player::Block block = player::read_block(master(), true);
  player::send(master(), {kAck});
  ASSERT_EQ(finish(), OK);

  EXPECT_EQ(block.lead, player::kSoh);
  EXPECT_EQ(block.number, 0);
  EXPECT_TRUE(block.check_ok);
  // 40000 bytes, 0o14524770400 seconds, regular file 0640, 2 files / 40005 bytes to go; 313 blocks.
  EXPECT_TRUE(same_bytes(info_block("alpha.bin", "40000 14524770400 100640 0 2 40005", 40000), block.data));
  // The block itself still counts this file (2 files, 40005 bytes); it is taken off the totals by
  // the time the call returns, which leaves beta's 5 bytes.
  EXPECT_EQ(sender::FilesRemaining, 1);
  EXPECT_EQ(sender::BytesRemaining, 5);
  EXPECT_EQ(sender::BlockCrc, 1);
  sender::close_input();
}

struct LongNameCase {
  const char* label;
  std::size_t name_length;
  int lead;          // SOH: 128-byte block 0, STX: 1024
  bool block_count;  // bytes 126 and 127 hold the block count
  int blklen;        // data block length afterwards
};

// Name and text of 32 + name length bytes: whatever does not fit in 128 bytes
// goes whole in a 1024-byte block 0, never cut (a cut size would shorten the
// file at the receiver).
TEST_F(XySend, LongNamesAreNeverCut) {
  const std::string text = "300 14524770400 100644 0 1 300";  // 30 characters and a NUL
  // The rows stand on both sides of two limits. A name of 93 needs 93 + 32 = 125 bytes and leaves
  // room for the block count; 96 needs exactly 128, so its closing NUL falls on byte 127 and there
  // is no count; 97 needs 129 and moves to a 1024-byte block. In these rows the data block length
  // goes to 1024 wherever the count is missing, even when block 0 itself is short.
  const LongNameCase cases[] = {
      {.label = "ends before 125", .name_length = 93, .lead = player::kSoh, .block_count = true, .blklen = 128},
      {.label = "fills 128", .name_length = 96, .lead = player::kSoh, .block_count = false, .blklen = 1024},
      {.label = "one over", .name_length = 97, .lead = player::kStx, .block_count = false, .blklen = 1024},
      {.label = "size cut at 127", .name_length = 122, .lead = player::kStx, .block_count = false, .blklen = 1024},
      {.label = "NUL at 125", .name_length = 125, .lead = player::kStx, .block_count = false, .blklen = 1024},
      {.label = "name past 128", .name_length = 200, .lead = player::kStx, .block_count = false, .blklen = 1024},
  };
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The header call can raise this to 1024, so without the reset a row could pass on the value
    // left by the row before it.
    sender::blklen = 128;
    std::string name(c.name_length, 'n');
    std::string path = make_file(name, std::string(300, 'y'));
    set_mtime(path);
    // countem is not called here; these two values become the final "1 300" of the text.
    sender::FilesRemaining = 1;
    sender::BytesRemaining = 300;
    char working[sender_limits::kWorkingName];
    std::snprintf(working, sizeof working, "%s", name.c_str());
    ASSERT_TRUE(sender::open_input(path.c_str()));
    start([&] { return sender::send_file_header(working); });
    // A NAK asks for the one-byte checksum instead of the CRC, so the block has to be read with
    // `crc` false.
    player::send(master(), {kNak});
    player::Block block = player::read_block(master(), false);
    player::send(master(), {kAck});
    ASSERT_EQ(finish(), OK);

    std::vector<uint8_t> expected(c.lead == player::kStx ? 1024 : 128, 0);
    std::memcpy(expected.data(), name.data(), name.size());
    std::memcpy(expected.data() + name.size() + 1, text.data(), text.size());
    if (c.block_count) expected[127] = 3;  // 300 bytes: 3 blocks of 128
    EXPECT_EQ(block.lead, c.lead);
    EXPECT_TRUE(block.check_ok);
    EXPECT_TRUE(same_bytes(expected, block.data));
    EXPECT_EQ(sender::blklen, c.blklen);
    sender::close_input();
  }
}

// One name as given to the sender, the two name options, and the name block 0 must carry.
struct NameCase {
  const char* label;
  const char* name;
  int full_path;
  int dots;
  const char* announced;
};

TEST_F(XySend, AnnouncedNames) {
  // With dots set, dots become slashes, and in the "-d long" row the last part, bcdefghijkl, then
  // gets a dot behind its eighth character: bcdefghi.jkl. The name of twelve letters that had no
  // dot to turn stays whole. A backslash does not separate directories, so that name goes out
  // unchanged.
  const NameCase cases[] = {
      {.label = "plain", .name = "dir/sub/file.txt", .full_path = 0, .dots = 0, .announced = "file.txt"},
      {.label = "longer directory", .name = "/data/12345678/x", .full_path = 0, .dots = 0, .announced = "x"},
      {.label = "-f", .name = "dir/sub/file.txt", .full_path = 1, .dots = 0, .announced = "dir/sub/file.txt"},
      {.label = "-d", .name = "dir/sub/file.txt", .full_path = 1, .dots = 1, .announced = "dir/sub/file/txt"},
      {.label = "-d long", .name = "a.bcdefghijkl", .full_path = 1, .dots = 1, .announced = "a/bcdefghi.jkl"},
      {.label = "-d no dot", .name = "abcdefghijkl", .full_path = 1, .dots = 1, .announced = "abcdefghijkl"},
      {.label = "backslash", .name = "C:\\dir\\x", .full_path = 0, .dots = 0, .announced = "C:\\dir\\x"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Both options are set in each row, so nothing carries over from the row before.
    sender::SendFullPath = c.full_path;
    sender::DotsToSlashes = c.dots;
    char working[sender_limits::kWorkingName];
    std::snprintf(working, sizeof working, "%s", c.name);
    sender::close_input();  // no status: the name alone
    start([&] { return sender::send_file_header(working); });
    player::send(master(), {'C'});
    player::Block block = player::read_block(master(), true);
    player::send(master(), {kAck});
    ASSERT_EQ(finish(), OK);
    // Building the string stops at the first NUL, so this compares the name alone; the check after
    // it covers the rest of the 128 bytes. For "x" that is one byte of name and 127 zeros.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data.data())), c.announced);
    EXPECT_TRUE(same_bytes(std::vector<uint8_t>(128 - std::strlen(c.announced), 0),
                           std::vector<uint8_t>(block.data.begin() + static_cast<long>(std::strlen(c.announced)),
                                                block.data.end())))
        << "no information text without a status, nothing of the directories either";
  }
}

// An empty name makes the block that ends a YMODEM batch. It is an ordinary block 0 with a valid
// check, and it is acknowledged like the others.
TEST_F(XySend, EndOfBatchBlockIsAllZero) {
  char empty[sender_limits::kWorkingName] = {};
  start([&] { return sender::send_file_header(empty); });
  player::send(master(), {'C'});
  player::Block block = player::read_block(master(), true);
  player::send(master(), {kAck});
  ASSERT_EQ(finish(), OK);
  EXPECT_TRUE(block.check_ok);
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(128, 0), block.data));
}

// The player sends nothing at all here: the call has to return without waiting for an answer. The
// message counts whole blocks, 1000 / 128 rounded down to 7, while the count in block 0 is rounded
// up.
TEST_F(XySend, XmodemHeaderOnlyWritesConsoleLines) {
  std::string path = make_file("x.bin", std::string(1000, 'z'));
  sender::XmodemMode = 1;
  char working[sender_limits::kWorkingName];
  std::snprintf(working, sizeof working, "%s", path.c_str());
  ASSERT_TRUE(sender::open_input(path.c_str()));
  start([&] { return sender::send_file_header(working); });
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(err_, "Sending " + path + ", 7 blocks: Give your local XMODEM receive command now.\r\n");
  EXPECT_TRUE(read_until_quiet(master(), 100).empty()) << "nothing goes on the line";
  sender::close_input();
}

// wctx over files of several sizes: the layout of the blocks and the data.
struct LayoutCase {
  // `blklen` is the block length the sender starts with, `lengths` the data blocks it must then
  // send, in order.
  const char* label;
  std::string content;
  int blklen;
  std::vector<int> lengths;
};

// Without the i / 251 term the bytes would repeat every 256, and two blocks swapped or sent twice
// could compare equal. With it, index 0 holds 0 and index 256 holds (1792 + 1) & 0xff = 1.
std::string pattern(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

TEST_F(XySend, BlockLayoutBySize) {
  // What remains after a full block decides the next length: 1500 leaves 476 bytes, which go as
  // four blocks of 128, while 2000 leaves 976, which go as one padded block of 1024. The last row
  // holds CR, LF and a Ctrl-Z of its own, which must arrive untouched; its length is given as 6
  // explicitly.
  const LayoutCase cases[] = {
      {.label = "1000 at 1k", .content = pattern(1000), .blklen = 1024, .lengths = {1024}},
      {.label = "1500 at 1k", .content = pattern(1500), .blklen = 1024, .lengths = {1024, 128, 128, 128, 128}},
      {.label = "2000 at 1k", .content = pattern(2000), .blklen = 1024, .lengths = {1024, 1024}},
      {.label = "empty", .content = "", .blklen = 1024, .lengths = {}},
      {.label = "300 at 128", .content = pattern(300), .blklen = 128, .lengths = {128, 128, 128}},
      {.label = "bytes as stored",
       .content = std::string("\x41\x0D\x0A\x42\x1A\x43", 6),
       .blklen = 128,
       .lengths = {128}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = make_file("layout", c.content);
    sender::blklen = c.blklen;
    ASSERT_TRUE(sender::open_input(path.c_str()));
    int64_t size = static_cast<int64_t>(c.content.size());
    start([&] { return sender::wctx(size); });
    player::send(master(), {'C'});
    player::ReceivedFile file;
    ASSERT_TRUE(player::receive_data(master(), true, &file));
    ASSERT_EQ(finish(), OK);
    EXPECT_EQ(file.lengths, c.lengths);
    std::vector<uint8_t> expected(c.content.begin(), c.content.end());
    // receive_data keeps the padding, so the expected bytes are extended with Ctrl-Z to whatever
    // arrived. This would also cut them to fit a short transfer; the comparison of the lengths
    // above is what catches missing blocks.
    expected.resize(file.data.size(), 0x1A);
    EXPECT_TRUE(same_bytes(expected, file.data));
    EXPECT_EQ(sender::InputFile, nullptr) << "closed at the end of the data";
  }
}

// The number is one byte and data starts at block 1, so the 255th block is 255, the 256th is 0 and
// the 257th is 1 again. receive_data records the numbers without checking their order, so they are
// checked here. The content is an exact multiple of 128, which leaves no padding to allow for.
TEST_F(XySend, BlockNumbersWrapAt256) {
  std::string content = pattern(257 * 128);
  std::string path = make_file("wrap", content);
  ASSERT_TRUE(sender::open_input(path.c_str()));
  start([&] { return sender::wctx(static_cast<int64_t>(content.size())); });
  player::send(master(), {kNak});
  player::ReceivedFile file;
  ASSERT_TRUE(player::receive_data(master(), false, &file));
  ASSERT_EQ(finish(), OK);
  ASSERT_EQ(file.numbers.size(), 257u);
  EXPECT_EQ(file.numbers[0], 1);
  EXPECT_EQ(file.numbers[254], 255);
  EXPECT_EQ(file.numbers[255], 0);
  EXPECT_EQ(file.numbers[256], 1);
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(content.begin(), content.end()), file.data));
}

TEST_F(XySend, GModeSendsWithoutWaitingForAcks) {
  std::string content = pattern(5000);
  std::string path = make_file("g.bin", content);
  set_mtime(path);
  char* names[] = {path.data()};
  sender::countem(1, names);
  start([&] { return sender::send_batch(1, names); });
  player::send(master(), {'G'});
  player::Block block0 = player::read_block(master(), true);  // no ACK in G mode
  ASSERT_TRUE(block0.check_ok);
  EXPECT_STREQ(reinterpret_cast<const char*>(block0.data.data()), "g.bin");
  player::send(master(), {'G'});
  std::vector<uint8_t> data;
  std::vector<int> lengths;
  // Nothing is written to the sender inside this loop. A sender that waited for an ACK would stall
  // after its first block, read_block would time out with check_ok false, and the ASSERT would end
  // the test.
  for (;;) {
    player::Block b = player::read_block(master(), true);
    if (b.lead == kEot) break;
    ASSERT_TRUE(b.check_ok);
    lengths.push_back(static_cast<int>(b.data.size()));
    data.insert(data.end(), b.data.begin(), b.data.end());
  }
  // EOT is acknowledged even in this mode, and a further 'G' asks for the next block 0, here the
  // all-zero end of the batch.
  player::send(master(), {kAck});
  player::send(master(), {'G'});
  player::Block end = player::read_block(master(), true);
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(128, 0), end.data));
  ASSERT_EQ(finish(), OK);
  // 5000 bytes are four full blocks and a remainder of 904, which goes as a fifth 1024-byte block;
  // the resize below drops its 120 bytes of padding.
  EXPECT_EQ(lengths, (std::vector<int>{1024, 1024, 1024, 1024, 1024}));
  data.resize(content.size());
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(content.begin(), content.end()), data));
}

// 'x' is 0x78, the value the message shows. The ACK right behind it must not count as the answer
// to the block: it is thrown away with the stray byte and the same block, number 5, goes out
// again. SectorCount ends at 1 because only acknowledged blocks count, not transmissions.
TEST_F(XySend, OtherByteThenAckIsDrainedAndTheBlockResent) {
  uint8_t data[128];
  std::memset(data, 'q', sizeof data);
  start([&] { return sender::send_block(data, 5, 128); });
  player::Block first = player::read_block(master(), false);
  ASSERT_TRUE(first.check_ok);
  player::send(master(), {'x', kAck});
  player::Block again = player::read_block(master(), false);  // after the drain's time-out
  ASSERT_TRUE(again.check_ok);
  EXPECT_EQ(again.number, 5);
  player::send(master(), {kAck});
  ASSERT_EQ(finish(), OK);
  EXPECT_NE(err_.find("Retry 0: Got 78 for sector ACK\n"), std::string::npos) << err_;
  EXPECT_EQ(sender::SectorCount, 1);
}

struct AnswerCase {
  const char* label;
  std::vector<uint8_t> answers;  // one answer per transmission
  int result;
  const char* message;
};

// Each row scripts the receiver's answer to one block, one answer for each transmission, and
// checks the result and the message that goes with it.
TEST_F(XySend, BlockAnswers) {
  const AnswerCase cases[] = {
      {.label = "two CANs", .answers = {kCan, kCan}, .result = ERROR, .message = "Retry 0: Cancelled\n"},
      {.label = "NAK then ACK", .answers = {kNak, kAck}, .result = OK, .message = "Retry 0: NAK on sector\n"},
      {.label = "C turns on CRC", .answers = {'C', kAck}, .result = OK, .message = "NAK on sector"},
      {.label = "eleven NAKs",
       .answers = std::vector<uint8_t>(11, kNak),
       .result = ERROR,
       .message = "Retry 0: Retry Count Exceeded\n"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.label);
    // send_block is called directly, so the state it depends on is set by hand. The 'C' row leaves
    // BlockCrc on, and the row after it reads blocks with the checksum.
    sender::BlockCrc = 0;
    sender::FirstBlock = 1;
    uint8_t data[128] = {};
    start([&] { return sender::send_block(data, 1, 128); });
    bool crc = false;
    std::size_t next = 0;
    int transmissions = 0;
    while (next < c.answers.size()) {
      player::Block b = player::read_block(master(), crc);
      // The sender has stopped early; the comparison of its result below then reports the row.
      if (b.lead < 0) break;
      ++transmissions;
      EXPECT_TRUE(b.check_ok);
      uint8_t answer = c.answers[next++];
      // A run of CANs goes out in a single write, because the sender does not transmit again
      // between the two and a read in between would only time out. The run's length is taken from
      // `next`, which counts the answers used so far, so CANs have to open their row.
      if (answer == kCan) {
        while (next < c.answers.size() && c.answers[next] == kCan) ++next;
        std::vector<uint8_t> cans(next, kCan);
        write_all(master(), cans);
        break;
      }
      player::send(master(), {answer});
      // After a 'C' the block is repeated with a CRC, so the next read needs the longer check.
      if (answer == 'C') crc = true;
    }
    ASSERT_EQ(finish(), c.result);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    EXPECT_EQ(err_.find("Got 18"), std::string::npos) << "a CAN is no stray answer: " << err_;
    if (std::string(c.label) == "C turns on CRC") {
      EXPECT_EQ(sender::BlockCrc, 1);
    }
    if (std::string(c.label) == "eleven NAKs") {
      // The first transmission and ten repeats: the eleventh NAK makes the sender give up.
      EXPECT_EQ(transmissions, 11);
      EXPECT_TRUE(read_until_quiet(master(), 50).empty()) << "no twelfth transmission";
    }
  }
}

// The file is empty, so the NAK that starts the transfer is followed directly by EOT.
TEST_F(XySend, EotIsRepeatedUntilAcked) {
  std::string path = make_file("e", "");
  // 3 acknowledges the third EOT. 0 is never reached, since eots is at least 1 when compared: each
  // EOT gets a NAK until the sender gives up after ten, and the loop ends when read_block finds
  // nothing for a second.
  for (int acked_at : {3, 0}) {
    SCOPED_TRACE(acked_at);
    // Opened again for each round, since wctx closes the input at the end of the data.
    ASSERT_TRUE(sender::open_input(path.c_str()));
    start([&] { return sender::wctx(0); });
    player::send(master(), {kNak});
    int eots = 0;
    for (;;) {
      player::Block b = player::read_block(master(), false, 1000);
      if (b.lead != kEot) break;
      ++eots;
      player::send(master(), {eots == acked_at ? kAck : kNak});
      if (eots == acked_at) break;
    }
    if (acked_at != 0) {
      ASSERT_EQ(finish(), OK);
      EXPECT_EQ(eots, 3);
    } else {
      ASSERT_EQ(finish(), ERROR);
      EXPECT_EQ(eots, 10);
      EXPECT_NE(err_.find("Retry 0: No ACK on EOT\n"), std::string::npos) << err_;
    }
  }
}

// The '?' is passed over as noise, but a single CAN is enough to cancel here. wait_receiver_start
// is stricter: a lone CAN is noise to it, as a row of WaitReceiverStart shows.
TEST_F(XySend, CancelBeforeDataFails) {
  std::string path = make_file("c", "abc");
  ASSERT_TRUE(sender::open_input(path.c_str()));
  start([&] { return sender::wctx(3); });
  player::send(master(), {'?', kCan});
  ASSERT_EQ(finish(), ERROR);
  EXPECT_NE(err_.find("Receiver CANcelled"), std::string::npos) << err_;
  sender::close_input();
}

// Lets a row be written as a string; the \x15 that ends several of them is the NAK that really
// starts the transfer.
std::vector<uint8_t> text_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The receiver's request ends the wait: a NAK, 'C' or 'G' that stands
// alone.  One inside a line of text (a far program's complaint, a word) is
// a letter of it, and the text shows among the sender's messages.
TEST_F(XySend, WaitReceiverStart) {
  // `result` is 0 when a request was found, 1 after a cancel sequence and ERROR in the ZMODEM row;
  // `crc` and `g` are the modes the request must have set.
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int result;
    int crc, g;
    const char* shown;  // a line of the far end's text among the messages, or nullptr
  };
  // The text rows tell by the modes which byte was taken. If the C of COM1 counted as a request,
  // crc would be 1 instead of the 0 that the closing NAK gives; if the G of "Give" did, g would be
  // 1 and the block length 1024. In "ready.C" the first C belongs to the text, and only the one
  // alone after the line end turns CRC on.
  const Case cases[] = {
      {.label = "NAK", .bytes = {kNak}, .result = 0, .crc = 0, .g = 0, .shown = nullptr},
      {.label = "noise then C", .bytes = {0x01, 0xfe, 'C'}, .result = 0, .crc = 1, .g = 0, .shown = nullptr},
      {.label = "G", .bytes = {'G'}, .result = 0, .crc = 1, .g = 1, .shown = nullptr},
      {.label = "two C", .bytes = {'C', 'C'}, .result = 0, .crc = 1, .g = 0, .shown = nullptr},
      {.label = "one CAN is noise", .bytes = {kCan, 'x', kNak}, .result = 0, .crc = 0, .g = 0, .shown = nullptr},
      {.label = "cancel sequence",
       .bytes = std::vector<uint8_t>(10, kCan),
       .result = 1,
       .crc = 0,
       .g = 0,
       .shown = nullptr},
      {.label = "ZMODEM receiver", .bytes = {'*', '*', 0x18, 'B'}, .result = ERROR, .crc = 0, .g = 0, .shown = nullptr},
      {.label = "the C of COM1 in a complaint",
       .bytes = text_bytes("gw\r\ngw: cannot open COM1 (/dev/ttyS0): Permission denied\r\n\x15"),
       .result = 0,
       .crc = 0,
       .g = 0,
       .shown = "kw: far end: gw: cannot open COM1 (/dev/ttyS0): Permission denied\r\n"},
      {.label = "a C that starts a line of text",
       .bytes = text_bytes("\r\nCOM1 is busy\r\n\x15"),
       .result = 0,
       .crc = 0,
       .g = 0,
       .shown = "kw: far end: COM1 is busy\r\n"},
      {.label = "a G that starts a word",
       .bytes = text_bytes("Give\r\n\x15"),
       .result = 0,
       .crc = 0,
       .g = 0,
       .shown = "kw: far end: Give\r\n"},
      {.label = "a C right after text, then one alone",
       .bytes = text_bytes("ready.C\r\nC"),
       .result = 0,
       .crc = 1,
       .g = 0,
       .shown = "kw: far end: ready.C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Earlier rows turn these on, and a NAK row expects them off, so each row starts from the same
    // state.
    sender::BlockCrc = 0;
    sender::GMode = 0;
    sender::blklen = 128;
    start([] { return sender::wait_receiver_start(); });
    write_all(master(), c.bytes);
    ASSERT_EQ(finish(), c.result);
    EXPECT_EQ(sender::BlockCrc, c.crc);
    EXPECT_EQ(sender::GMode, c.g);
    EXPECT_EQ(sender::blklen, c.g ? 1024 : 128);
    if (c.shown != nullptr) {
      EXPECT_NE(err_.find(c.shown), std::string::npos) << err_;
    }
    (void)read_until_quiet(master(), 50);
    // Bytes this row left unread, such as the second of the two Cs, must not answer the next row's
    // wait.
    reset_line_buffers();
  }
}

// The far end's text is shown a line at a time, its controls dropped (an
// escape sequence cannot drive the terminal), each line and the lines of a
// run bounded.
TEST_F(XySend, FarTextIsShownSafelyAndBounded) {
  // The first line mixes a screen-clearing sequence, a title sequence closed by BEL and the
  // one-byte form of a colour sequence; only "red bold" may remain. The literal is split after
  // \x9b because the hex escape would otherwise take in the 1 that follows.
  std::string text =
      "\x1b[2J\x1b]0;title\x07red \x9b"
      "1mbold\r\n" +
      std::string(1000, 'x') + "\r\n";
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  start([] { return sender::wait_receiver_start(); });
  write_all(master(), text_bytes(text + "\x15"));
  ASSERT_EQ(finish(), OK);
  EXPECT_NE(err_.find("kw: far end: red bold\r\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("kw: far end: " + std::string(160, 'x') + "...\r\n"), std::string::npos) << err_;
  EXPECT_NE(err_.find("kw: far end: line 21\r\n"), std::string::npos) << err_;
  EXPECT_EQ(err_.find("line 22"), std::string::npos) << err_;
  EXPECT_NE(err_.find("kw: far end: ... (more, not shown)\r\n"), std::string::npos) << err_;
  // Goes over the whole captured output, so one control or 8-bit byte let through anywhere fails
  // the test.
  for (char ch : err_) EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << static_cast<int>(ch);
}

// ASCII mode stays for a block receiver, which stores what it gets; a
// ZMODEM receiver converts, as ZCNL asks, so the sender sends the file as it
// is.
TEST_F(XySend, ZmodemReceiverTakesOverTheConversion) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    int ascii;
  };
  const Case cases[] = {
      {.label = "block receiver", .bytes = {'C'}, .ascii = 1},
      {.label = "ZMODEM receiver", .bytes = wire::hex_header(ZRINIT, 0, 0, 0, CANFDX | CANOVIO | CANFC32), .ascii = 0},
  };
  std::string path = make_file("text", "a\nb\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(sender::open_input(path.c_str()));  // a ZMODEM session starts with a regular file
    // Set again for each row; the ZMODEM row must turn it off while the wait itself succeeds in
    // both.
    sender::AsciiMode = 1;
    start([] { return sender::wait_receiver_start(); });
    write_all(master(), c.bytes);
    ASSERT_EQ(finish(), OK);
    EXPECT_EQ(sender::AsciiMode, c.ascii);
    sender::close_input();
    (void)read_until_quiet(master(), 50);
    reset_line_buffers();
  }
}

// A far end that never stops sending bytes that answer nothing: every wait
// ends (as a time-out) while the noise still flows.
TEST_F(XySend, EndlessNoiseEndsEachWait) {
  std::string empty = make_file("empty", "");
  // `work` runs on the sender's thread while the noise flows; `message` is what the sender must
  // have reported when its wait ended.
  struct NoiseCase {
    const char* label;
    std::function<int()> work;
    int result;
    const char* message;
  };
  uint8_t data[128] = {};
  const NoiseCase cases[] = {
      {.label = "waiting for the receiver",
       .work = [] { return sender::wait_receiver_start(); },
       .result = 1,
       .message = "Timeout on pathname"},
      {.label = "waiting for a block's ACK",
       .work = [&data] { return sender::send_block(data, 1, 128); },
       .result = ERROR,
       .message = "Retry Count Exceeded"},
      {.label = "waiting for the first NAK, then EOT's ACK",
       .work =
           [&empty] {
             // EXPECT and not ASSERT: the lambda returns an int, and a fatal assertion can only
             // stand in a function that returns void.
             EXPECT_TRUE(sender::open_input(empty.c_str()));
             return sender::wctx(0);
           },
       .result = ERROR,
       .message = "No ACK on EOT"},
  };
  for (const NoiseCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::atomic<bool> stop{false};
    std::atomic<bool> still_flowing{true};
    // The noise stops by itself after ten seconds, so a wait that never ends by its own limit
    // still lets the test finish. In that case the loop ends with `stop` unset and still_flowing
    // becomes false; when the sender finished first, it is true.
    std::thread noise([&] {
      std::vector<uint8_t> chunk(512, 'x');
      timespec begin = {};
      clock_gettime(CLOCK_MONOTONIC, &begin);
      for (timespec t = begin; !stop && t.tv_sec - begin.tv_sec < 10; clock_gettime(CLOCK_MONOTONIC, &t)) {
        // Waits for room at most 20 ms at a time, so a full line does not keep the loop from
        // looking at `stop`. The read after it takes away what the sender writes, so that the
        // sender is not held up by a full line either.
        struct pollfd p = {master(), POLLOUT, 0};
        if (poll(&p, 1, 20) == 1) (void)!write(master(), chunk.data(), chunk.size());
        (void)read_until_quiet(master(), 0);  // whatever the sender writes
      }
      still_flowing = stop.load();
    });
    start(c.work);
    // The sender has to finish before `stop` is set, for that order is what the test proves;
    // still_flowing is read only after the join, when the thread has stored it.
    int result = finish();
    stop = true;
    noise.join();
    EXPECT_TRUE(still_flowing) << "the wait ended only when the noise stopped";
    EXPECT_EQ(result, c.result);
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_.substr(err_.size() > 300 ? err_.size() - 300 : 0);
    (void)read_until_quiet(master(), 50);
    reset_line_buffers();
  }
}

// fill_block over real files: conversion, padding, the split CR/LF.
struct FillCase {
  const char* label;
  std::string content;
  int ascii;
  std::vector<std::string> blocks;  // expected blocks of 128 before the Ctrl-Z padding
};

TEST_F(XySend, FillBlock) {
  // Each LF gets a CR in front, even one that already has a CR, hence "\r\r\n". With 127 letters
  // before the LF, the CR takes the last place of the block and the LF is held over to begin the
  // next one. That must happen even when the file has already ended: the held LF alone then fills
  // a block of its own with padding.
  const FillCase cases[] = {
      {.label = "binary", .content = "a\nb\r\n", .ascii = 0, .blocks = {"a\nb\r\n"}},
      {.label = "ascii", .content = "a\nb", .ascii = 1, .blocks = {"a\r\nb"}},
      {.label = "ascii keeps CR", .content = "a\r\nb", .ascii = 1, .blocks = {"a\r\r\nb"}},
      {.label = "CR on the last place",
       .content = std::string(127, 'p') + "\nq",
       .ascii = 1,
       .blocks = {std::string(127, 'p') + "\r", "\nq"}},
      {.label = "LF alone in the next block",
       .content = std::string(127, 'p') + "\n",
       .ascii = 1,
       .blocks = {std::string(127, 'p') + "\r", "\n"}},
      {.label = "exact block", .content = std::string(128, 'e'), .ascii = 0, .blocks = {std::string(128, 'e')}},
      {.label = "empty", .content = "", .ascii = 1, .blocks = {}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = make_file("fill", c.content);
    sender::AsciiMode = c.ascii;
    // A line feed held over from an earlier row would turn up as the first byte of this one.
    sender::PendingLineFeed = 0;
    ASSERT_TRUE(sender::open_input(path.c_str()));
    for (const std::string& want : c.blocks) {
      uint8_t buffer[128];
      // The return value is the padded length, 128 even for a block with a single byte of the
      // file.
      ASSERT_EQ(sender::fill_block(buffer, 128), 128);
      std::vector<uint8_t> expected(want.begin(), want.end());
      expected.resize(128, 0x1A);
      EXPECT_TRUE(same_bytes(expected, std::vector<uint8_t>(buffer, buffer + 128)));
    }
    uint8_t buffer[128];
    // One call more must give 0, so a file of exactly 128 bytes is not followed by a block of
    // nothing but padding, and an empty file gives no block at all.
    EXPECT_EQ(sender::fill_block(buffer, 128), 0);
    sender::close_input();
  }
}

}  // namespace
