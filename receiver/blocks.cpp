// SPDX-License-Identifier: MIT
#include "receiver/blocks.h"

#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/files.h"
#include "receiver/limits.h"
#include "receiver/progress.h"
#include "receiver/settings.h"

namespace receiver {

using receiver_limits::kBlockWait;
using receiver_limits::kByteWait;
using receiver_limits::kDuplicateBlocks;
using receiver_limits::kInfoBlockWait;
using receiver_limits::kLongBlockWait;
using receiver_limits::kMaxDrain;
using receiver_limits::kMaxPasses;
using receiver_limits::kRetryBlockWait;

int BlockLength = kShortBlock;
bool AwaitingFirstBlock = false;
int BlockPasses = 0;

void reset_block_state() {
  BlockPasses = 0;
  BlockLength = kShortBlock;
  AwaitingFirstBlock = false;
}

namespace {

int request_byte() { return UseCrc16 ? CRC_REQUEST : NAK; }

constexpr int kAnswered = -1;  // the answer to the last block went already

// The rest of a block after its SOH or STX: number, complement, data, check.
// Returns the block number, or BAD_BLOCK after its message (the count of the
// pass it failed in is `passes`).
int read_block_body(uint8_t* buffer, int passes) {
  int number = read_byte(kByteWait);
  int complement = read_byte(kByteWait);
  if (number < 0 || complement < 0 || number + complement != 255) {
    log_retry_at(passes, "Sector number garbled");
    return BAD_BLOCK;
  }
  uint16_t crc = 0;
  unsigned sum = 0;
  for (int i = 0; i < BlockLength; ++i) {
    int c = read_byte(kByteWait);
    if (c < 0) {
      log_retry_at(passes, "TIMEOUT");
      return BAD_BLOCK;
    }
    buffer[i] = static_cast<uint8_t>(c);
    crc = update_crc16(crc, static_cast<uint8_t>(c));
    sum += static_cast<unsigned>(c);
  }
  int check = read_byte(kByteWait);
  if (check < 0) {
    log_retry_at(passes, "TIMEOUT");
    return BAD_BLOCK;
  }
  if (UseCrc16) {
    int low = read_byte(kByteWait);
    if (low < 0) {
      log_retry_at(passes, "TIMEOUT");
      return BAD_BLOCK;
    }
    // Data followed by its own CRC, high byte first, leaves 0.
    crc = update_crc16(crc, static_cast<uint8_t>(check));
    crc = update_crc16(crc, static_cast<uint8_t>(low));
    if (crc != 0) {
      log_retry_at(passes, "CRC");
      return BAD_BLOCK;
    }
  } else if (((sum - static_cast<unsigned>(check)) & 0xff) != 0) {
    log_retry_at(passes, "Checksum");
    return BAD_BLOCK;
  }
  return number;
}

// Whatever is still arriving belongs to the bad block (or is noise): it is
// dropped until the line has been quiet for a tenth of a second, so the
// answer does not cross the rest of the block.  A line that never goes quiet
// is answered all the same after several blocks' worth, so that the passes
// run out on an endless flood of noise.
void drain_line() {
  for (int dropped = 0; dropped < kMaxDrain && read_byte(kByteWait) != TIMEOUT; ++dropped) {
  }
}

// At most `limit` bytes, all of them when no length was announced (every
// block is written whole, however long the file).
int bytes_to_write(int limit) {
  if (!LengthAnnounced) return limit;
  return RemainingLength < limit ? static_cast<int>(RemainingLength) : limit;
}

// States of receive_block: one pass after another until a result is known.
enum class Pass {
  Await,   // the first byte of the block
  Body,    // SOH or STX came: the rest of the block
  End,     // EOT came
  Can,     // a CAN came: the second in a row cancels
  Refuse,  // the pass failed: the line drained, the block asked for again
  Lost,    // the line is gone: nothing more can come, the block fails at once
  Used,    // the pass is over and counts; the last one ends the block with the cancel sequence
  Done,    // the result is known
};

// Where the first byte of a pass leads; a byte that starts no block fails
// the pass after its message.
Pass after_first_byte(int c, int passes) {
  switch (c) {
    case SOH:
    case STX: return Pass::Body;
    case EOT: return Pass::End;
    case CAN: return Pass::Can;
    case TIMEOUT:
      // The wait for a file's first block is silent: the sender may still
      // be starting.
      if (!AwaitingFirstBlock) log_retry_at(passes, "TIMEOUT");
      return Pass::Refuse;
    case CARRIER_LOST: return Pass::Lost;
    default: log_retry_at(passes, "Got 0%o sector header", static_cast<unsigned>(c)); return Pass::Refuse;
  }
}

// States of receive_file_blocks: a block asked for and read, then what it
// means for the file.
enum class Exchange {
  Ask,       // the answer goes out and the next block is read
  Next,      // the block after the last good one: written, then acknowledged
  Repeat,    // the last good block again (its ACK was lost): acknowledged, not written
  End,       // EOT: the file is complete, unless it is short of the announced length
  EarlyEnd,  // EOT short of the announced length: refused like a bad block
  Cancel,    // the sender is stopped with the cancel sequence
  Done,      // the result is known
};

// Where the result of receive_block leads, after `good_blocks` good ones.
Exchange after_block(int block, long good_blocks) {
  if (block == ERROR) return Exchange::Done;
  if (block == BLOCK_EOT) return Exchange::End;
  if (block == (good_blocks + 1) % 256) return Exchange::Next;
  if (block == good_blocks % 256) return Exchange::Repeat;
  log_retry_at(BlockPasses, "Sync Error");
  return Exchange::Done;
}

}  // namespace

int receive_block(uint8_t* buffer, int first_timeout) {
  int passes = 0;  // failed passes of this block; the retry messages show it
  BlockPasses = 0;
  bool previous_can = false;  // the previous pass began with CAN
  int timeout = first_timeout;
  int c = 0;
  int result = ERROR;
  Pass pass = Pass::Await;
  while (pass != Pass::Done) {
    switch (pass) {
      case Pass::Await:
        c = read_byte(timeout);
        pass = after_first_byte(c, passes);
        break;
      case Pass::Body:
        BlockLength = c == STX ? kLongBlock : kShortBlock;
        result = read_block_body(buffer, passes);
        if (result == BAD_BLOCK) {
          pass = LineLost ? Pass::Lost : Pass::Refuse;
        } else {
          AwaitingFirstBlock = false;
          pass = Pass::Done;
        }
        break;
      case Pass::End:
        result = BLOCK_EOT;
        pass = Pass::Done;
        break;
      case Pass::Can:
        if (previous_can) {
          log_retry_at(passes, "Sender CANcelled");
          result = ERROR;
          pass = Pass::Done;
        } else {
          previous_can = true;
          pass = Pass::Used;
        }
        break;
      case Pass::Refuse:
        previous_can = false;
        drain_line();
        if (AwaitingFirstBlock) {
          send_byte(request_byte());
        } else {
          send_byte(NAK);
          timeout = kRetryBlockWait;
        }
        pass = Pass::Used;
        break;
      case Pass::Lost:
        result = ERROR;
        pass = Pass::Done;
        break;
      case Pass::Used:
        BlockPasses = ++passes;
        if (passes >= kMaxPasses) {
          send_cancel();
          result = ERROR;
          pass = Pass::Done;
        } else {
          pass = Pass::Await;
        }
        break;
      case Pass::Done: break;
    }
  }
  return result;
}

int receive_info_block(uint8_t* buffer) {
  for (;;) {
    AwaitingFirstBlock = true;
    AsciiEofSeen = false;
    send_byte(request_byte());
    int result = receive_block(buffer, kInfoBlockWait);
    if (result == 0) {
      if (BlockLength < static_cast<int>(receiver_limits::kBlockData)) {
        std::memset(buffer + BlockLength, 0, receiver_limits::kBlockData - static_cast<std::size_t>(BlockLength));
      }
      send_byte(ACK);
      flush_output();
      return OK;
    }
    if (result != BLOCK_EOT) return ERROR;
    // A sender still finishing the previous file (its EOT's ACK was lost).
    log_retry_at(BlockPasses, "Pathname fetch returned %d", result);
    send_byte(ACK);
    (void)read_byte(kByteWait);
  }
}

int receive_file_blocks() {
  progress_restart();
  AwaitingFirstBlock = true;
  AsciiEofSeen = false;
  long good_blocks = 0;
  int64_t written = 0;  // bytes of the blocks written
  int early_ends = 0;   // EOTs before the announced length, since the last new block
  int duplicates = 0;   // the last good block again, since the last new block
  int answer = request_byte();
  int result = ERROR;
  Exchange step = Exchange::Ask;
  while (step != Exchange::Done) {
    switch (step) {
      case Exchange::Ask: {
        if (answer != kAnswered) send_byte(answer);
        int block = receive_block(BlockBuffer, good_blocks % 128 == 0 ? kLongBlockWait : kBlockWait);
        step = after_block(block, good_blocks);
        break;
      }
      case Exchange::Next: {
        ++good_blocks;
        early_ends = 0;
        duplicates = 0;
        // The sender waits for the ACK: it goes before the block is written.
        // A block that cannot be stored ends the transfer, and the file's
        // last ACK (the EOT's) waits until it is whole on disk.
        send_byte(ACK);
        flush_output();
        answer = kAnswered;
        int n = bytes_to_write(BlockLength);
        if (write_block(BlockBuffer, n) != OK) {
          step = Exchange::Done;
          break;
        }
        if (LengthAnnounced) RemainingLength -= n;
        written += n;
        show_block_progress(written);
        step = Exchange::Ask;
        break;
      }
      case Exchange::Repeat:
        log_retry_at(BlockPasses, "Received dup Sector");
        // A sender that lost every ACK gives up long before this; one that
        // repeats a block for ever is not sending the file.
        step = ++duplicates > kDuplicateBlocks ? Exchange::Cancel : Exchange::Ask;
        answer = ACK;
        break;
      case Exchange::End:
        if (LengthAnnounced && RemainingLength > 0) {
          step = Exchange::EarlyEnd;
        } else if (closeit() != OK) {
          step = Exchange::Done;
        } else {
          send_byte(ACK);
          flush_output();
          result = OK;
          step = Exchange::Done;
        }
        break;
      case Exchange::EarlyEnd:
        // Short of the announced length: a stray EOT byte on a noisy line
        // (the block it stood before is still coming), or a file that shrank
        // at the sender.  Refused like a bad block, never taken as the end.
        log_retry_at(BlockPasses, "EOT %ld bytes short", RemainingLength);
        if (++early_ends >= kMaxPasses) {
          step = Exchange::Cancel;
          break;
        }
        drain_line();
        answer = AwaitingFirstBlock ? request_byte() : NAK;
        step = Exchange::Ask;
        break;
      case Exchange::Cancel:
        send_cancel();
        step = Exchange::Done;
        break;
      case Exchange::Done: break;
    }
  }
  return result;
}

}  // namespace receiver
