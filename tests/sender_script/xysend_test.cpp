// SPDX-License-Identifier: MIT
// The block sender's data over the scripted port, each of the receiver's
// answers coming once the sender has written what it answers: the next
// block is read from the file while the sender waits for the answer to the
// one before, made again when that answer asks for the block again, and sent
// whole in the one write that follows the ACK.
#include <unistd.h>

#include <string>
#include <vector>

#include "sender/block_state.h"
#include "sender/xysend.h"
#include "tests/sender_script/fixture.h"
#include "tests/support/hexdump.h"

namespace {

using Bytes = wire::Bytes;

constexpr uint8_t kEot = 0x04, kAck = 0x06, kNak = 0x15;

// One transmission the sender should make.
struct Transmission {
  int number;
  bool crc;        // CRC-16, else the 8-bit sum
  uint8_t answer;  // the receiver's answer to it
};

struct AheadCase {
  const char* label;
  uint8_t request;  // the receiver's request before the data
  std::vector<Transmission> transmissions;
};

// 3372 bytes at blklen 1024: three blocks of 1024, then three of 128 (the
// last one padded).
constexpr std::size_t kSize = 3372;
constexpr int kLengths[] = {1024, 1024, 1024, 128, 128, 128};

Bytes content() {
  Bytes b(kSize);
  for (std::size_t i = 0; i < kSize; ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return b;
}

// The transmission of block `number` (from 1) as it should go out.
Bytes block_bytes(const Bytes& data, int number, bool crc) {
  std::size_t from = 0;
  for (int n = 1; n < number; ++n) from += static_cast<std::size_t>(kLengths[n - 1]);
  Bytes body(static_cast<std::size_t>(kLengths[number - 1]), 0x1A);
  for (std::size_t i = 0; i < body.size() && from + i < data.size(); ++i) body[i] = data[from + i];
  return wire::block(number, body, crc);
}

// File bytes of blocks 1..`number`.
std::size_t file_bytes_through(int number) {
  std::size_t n = 0;
  for (int i = 0; i < number && i < static_cast<int>(std::size(kLengths)); ++i)
    n += static_cast<std::size_t>(kLengths[i]);
  return n < kSize ? n : kSize;
}

struct InputRead {
  std::size_t script_left;  // the receiver's bytes not yet taken when the read was made
  std::size_t written;      // the sender's bytes on the line by then
  ssize_t got;
};
std::vector<InputRead> input_reads;

using ScriptedBlocks = ScriptedSender;

TEST_F(ScriptedBlocks, NextBlockIsReadyWhileTheSenderWaits) {
  auto all_acked = [](bool crc) {
    std::vector<Transmission> t;
    for (int n = 1; n <= 6; ++n) t.push_back({n, crc, kAck});
    return t;
  };
  std::vector<Transmission> nak_first = all_acked(false);
  nak_first.insert(nak_first.begin(), {1, false, kNak});
  std::vector<Transmission> crc_first = all_acked(true);
  crc_first.insert(crc_first.begin(), {1, false, 'C'});
  std::vector<Transmission> nak_later = all_acked(true);
  nak_later.insert(nak_later.begin() + 3, {4, true, kNak});
  const AheadCase cases[] = {
      {.label = "every block acknowledged", .request = 'C', .transmissions = all_acked(true)},
      {.label = "checksum blocks", .request = kNak, .transmissions = all_acked(false)},
      {.label = "the first block refused once", .request = kNak, .transmissions = nak_first},
      {.label = "the first block answered with C: CRC-16 from then on", .request = kNak, .transmissions = crc_first},
      {.label = "a short block refused once", .request = 'C', .transmissions = nak_later},
  };
  const Bytes data = content();
  for (const AheadCase& c : cases) {
    SCOPED_TRACE(c.label);
    sender::reset_sender_state();
    Verbose = 0;
    ReadTimeout = 1;
    sender::blklen = 1024;
    write_file(path_, std::string(data.begin(), data.end()));
    ASSERT_TRUE(sender::open_input(path_.c_str()));
    input_reads.clear();
    sender::InputSystem.read = [](int fd, void* buffer, std::size_t size) {
      ssize_t got = ::read(fd, buffer, size);
      std::size_t written = 0;
      bool overflow = false;
      (void)port_output(&written, &overflow);
      input_reads.push_back({port_script_left(), written, got});
      return got;
    };
    // The request, then each answer once the transmission it answers has
    // gone out, and the ACK of the EOT after it.
    Bytes script = {c.request};
    Bytes expected;
    std::vector<std::size_t> writes;
    std::vector<std::pair<std::size_t, std::size_t>> holds;
    for (const Transmission& t : c.transmissions) {
      Bytes block = block_bytes(data, t.number, t.crc);
      expected.insert(expected.end(), block.begin(), block.end());
      writes.push_back(block.size());
      holds.emplace_back(script.size(), expected.size());
      script.push_back(t.answer);
    }
    expected.push_back(kEot);
    writes.push_back(1);
    holds.emplace_back(script.size(), expected.size());
    script.push_back(kAck);
    feed_chunks(script, script.size());
    for (const auto& [at, output] : holds) hold_port_script(at, output);

    ASSERT_EQ(sender::wctx(static_cast<int64_t>(kSize)), OK);
    EXPECT_TRUE(same_bytes(expected, line_output()));
    std::size_t count = 0;
    const std::size_t* sizes = port_write_sizes(&count);
    EXPECT_EQ(std::vector<std::size_t>(sizes, sizes + count), writes)
        << "each transmission whole in a write of its own, none waiting for more than its answer";
    // While the answer to block N was awaited, the file had been read
    // through block N + 1, and no further.
    for (std::size_t i = 0; i < c.transmissions.size(); ++i) {
      const std::size_t left_while_awaited = script.size() - 1 - i;
      std::size_t read = 0;
      for (const InputRead& r : input_reads) {
        if (r.script_left >= left_while_awaited && r.got > 0) read += static_cast<std::size_t>(r.got);
      }
      EXPECT_EQ(read, file_bytes_through(c.transmissions[i].number + 1))
          << "transmission " << i << " of block " << c.transmissions[i].number;
    }
    // Nothing comes between an answer and the transmission after it: every
    // read of the file after an answer was taken follows that transmission.
    for (const InputRead& r : input_reads) {
      const std::size_t answers_taken = script.size() - r.script_left - 1;
      if (answers_taken == 0) continue;
      std::size_t due = 0;
      for (std::size_t i = 0; i <= answers_taken && i < writes.size(); ++i) due += writes[i];
      EXPECT_GE(r.written, due) << "a read of the file after " << answers_taken << " answers";
    }
    sender::close_input();
  }
}

}  // namespace
