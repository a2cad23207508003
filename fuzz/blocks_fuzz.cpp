// SPDX-License-Identifier: MIT
// The XMODEM/YMODEM block reader over arbitrary line input.
//   byte 0: bits 0-1 the call: receive_block, receive_info_block,
//           receive_file_blocks (2 and 3); bit 2 UseCrc16; bit 3
//           AwaitingFirstBlock before receive_block; bit 4 a length was
//           announced; bit 5 text file (write_block drops CR, ends at ^Z);
//           bits 6-7 receive_block's first wait
//   bytes 1-2: the announced length, least significant byte first
//   byte 3: the second chunk size (1..32)
//   the rest: what arrives on the line
// Every call returns one of its documented results, stores nothing beyond
// the 1024 bytes it was given, answers only with the block protocol's bytes
// (and the cancel sequence), writes no more than was announced, and does the
// same whether the bytes come in one read or in small ones.  Once the input
// is used up every read times out at once.  receive_file_blocks writes to a
// real file in a working directory of its own; the bytes handed to the
// system are kept to compare, and the syncs are left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/work_dir.h"
#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/limits.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "tests/support/script_port.h"

namespace {

using receiver_limits::kBlockData;

enum class Call { Block, InfoBlock, FileBlocks };

struct Outcome {
  int result;
  int block_length;
  int awaiting_first;
  int passes;
  long remaining;
  bool left_open;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> answers;
  std::vector<uint8_t> written;
  std::size_t left;
  bool operator==(const Outcome& o) const {
    return result == o.result && block_length == o.block_length && awaiting_first == o.awaiting_first &&
           passes == o.passes && remaining == o.remaining && left_open == o.left_open && buffer == o.buffer &&
           answers == o.answers && written == o.written && left == o.left;
  }
};

std::vector<uint8_t> Written;  // what the output handed to the system

ssize_t kept_write(int fd, const void* data, std::size_t size) {
  (void)fd;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  Written.insert(Written.end(), bytes, bytes + size);
  return static_cast<ssize_t>(size);
}

int no_sync(int) { return 0; }

Call call_of(uint8_t settings) {
  switch (settings & 3) {
    case 0: return Call::Block;
    case 1: return Call::InfoBlock;
    default: return Call::FileBlocks;
  }
}

Outcome run(uint8_t settings, long announced, const uint8_t* line, std::size_t size, std::size_t chunk) {
  static const int kFirstWaits[4] = {receiver_limits::kInfoBlockWait, receiver_limits::kLongBlockWait,
                                     receiver_limits::kBlockWait, receiver_limits::kRetryBlockWait};
  fresh_state();
  receiver::reset_receiver_state();
  receiver::UseCrc16 = (settings >> 2) & 1;
  receiver::LengthAnnounced = (settings >> 4) & 1;
  if (receiver::LengthAnnounced != 0) receiver::RemainingLength = announced;
  receiver::FileIsBinary = ((settings >> 5) & 1) ? 0 : 1;
  clear_port_output();
  set_port_script(line, size, chunk);

  receiver::OutputSystem.write = kept_write;
  receiver::OutputSystem.fsync = no_sync;
  Written.clear();

  Outcome o{};
  // Exactly the room the calls are promised, on the heap.
  std::vector<uint8_t> buffer(kBlockData, 0xa5);
  switch (call_of(settings)) {
    case Call::Block:
      receiver::AwaitingFirstBlock = (settings >> 3) & 1;
      o.result = receiver::receive_block(buffer.data(), kFirstWaits[settings >> 6]);
      o.buffer = buffer;
      break;
    case Call::InfoBlock:
      o.result = receiver::receive_info_block(buffer.data());
      o.buffer = buffer;
      break;
    case Call::FileBlocks:
      FUZZ_CHECK(receiver::open_output("blocks.out") == OK);
      o.result = receiver::receive_file_blocks();
      o.buffer.assign(receiver::BlockBuffer, receiver::BlockBuffer + kBlockData);
      break;
  }
  o.block_length = receiver::BlockLength;
  o.awaiting_first = receiver::AwaitingFirstBlock;
  o.passes = receiver::BlockPasses;
  o.remaining = receiver::RemainingLength;
  o.left_open = receiver::OutputFile != nullptr;
  // What a failed transfer left buffered is written out as it is given up.
  (void)receiver::close_abandoned_output();
  o.written = Written;
  work_dir::clear();
  // Answers still queued go out at the next wait; the caller's next step.
  flush_output();
  std::size_t out_size;
  bool overflow;
  const uint8_t* out = port_output(&out_size, &overflow);
  FUZZ_CHECK(!overflow);
  o.answers.assign(out, out + out_size);
  o.left = drain_line();
  return o;
}

// For a failed comparison: what each run did.
void describe(const char* what, const Outcome& o) {
  std::fprintf(FuzzReport, "%s: result %d, block length %d, awaiting %d, passes %d, remaining %ld, open %d, %zu left\n",
               what, o.result, o.block_length, o.awaiting_first, o.passes, o.remaining, o.left_open ? 1 : 0, o.left);
  std::fprintf(FuzzReport, "  answers:");
  for (uint8_t b : o.answers) std::fprintf(FuzzReport, " %02x", b);
  std::fprintf(FuzzReport, "\n  written %zu bytes\n", o.written.size());
}

void check(uint8_t settings, long announced, const Outcome& o) {
  for (uint8_t b : o.answers) {
    FUZZ_CHECK(b == NAK || b == CRC_REQUEST || b == ACK || b == CAN || b == BS);
  }
  FUZZ_CHECK(o.block_length == kShortBlock || o.block_length == kLongBlock);
  FUZZ_CHECK(o.passes >= 0 && o.passes <= receiver_limits::kMaxPasses);
  switch (call_of(settings)) {
    case Call::Block:
      FUZZ_CHECK((o.result >= 0 && o.result <= 255) || o.result == BLOCK_EOT || o.result == ERROR);
      if (o.result >= 0) FUZZ_CHECK(o.awaiting_first == 0);
      break;
    case Call::InfoBlock:
      FUZZ_CHECK(o.result == OK || o.result == ERROR);
      if (o.result == OK) {
        // A short block 0 reads as its sender built it: zeros behind it.
        for (std::size_t i = static_cast<std::size_t>(o.block_length); i < kBlockData; ++i) {
          FUZZ_CHECK(o.buffer[i] == 0);
        }
      }
      break;
    case Call::FileBlocks: {
      FUZZ_CHECK(o.result == OK || o.result == ERROR);
      if (o.result == OK) FUZZ_CHECK(!o.left_open);
      const bool binary = ((settings >> 5) & 1) == 0;
      if ((settings >> 4) & 1) {
        FUZZ_CHECK(o.remaining >= 0 && o.remaining <= announced);
        FUZZ_CHECK(o.written.size() <= static_cast<std::size_t>(announced));
        if (binary) FUZZ_CHECK(o.written.size() == static_cast<std::size_t>(announced - o.remaining));
        if (o.result == OK) FUZZ_CHECK(o.remaining == 0);
      } else if (binary) {
        FUZZ_CHECK(o.written.size() % kShortBlock == 0);
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiet_messages();
  work_dir::enter(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t settings = data[0];
  const long announced = data[1] | data[2] << 8;
  const std::size_t chunk = (data[3] % 32) + 1u;
  const uint8_t* line = data + 4;
  const std::size_t n = size - 4;

  Outcome whole = run(settings, announced, line, n, n);
  check(settings, announced, whole);
  Outcome cut = run(settings, announced, line, n, chunk);
  if (!(cut == whole)) {
    describe("one read", whole);
    describe("reads of at most the chunk size", cut);
  }
  FUZZ_CHECK(cut == whole);
  return 0;
}
