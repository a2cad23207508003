// SPDX-License-Identifier: MIT
#include "sender/xysend.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/block_state.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/progress.h"
#include "sender/settings.h"
#include "sender/summary.h"
#include "sender/zsession.h"

namespace sender {

namespace {

using sender_limits::kBlockTries;
using sender_limits::kCanPause;
using sender_limits::kEotTries;
using sender_limits::kNoiseLimit;
using sender_limits::kPathnameWait;

// One transmission of a block: lead byte, number, complement, data, check,
// queued in one run and written out.
void transmit_block(const uint8_t* buffer, int number, int length) {
  const std::size_t size = static_cast<std::size_t>(length);
  uint8_t* out = output_room(size + 5);
  *out++ = static_cast<uint8_t>(length == kLongBlock ? STX : SOH);
  *out++ = static_cast<uint8_t>(number & 0xff);
  *out++ = static_cast<uint8_t>(0xff - (number & 0xff));
  std::memcpy(out, buffer, size);
  out += size;
  if (BlockCrc) {
    // The register runs two bytes behind: two zero bytes finish the CRC.
    uint16_t crc = update_crc16_run(0, buffer, size);
    crc = update_crc16(update_crc16(crc, 0), 0);
    *out++ = static_cast<uint8_t>(crc >> 8);
    *out++ = static_cast<uint8_t>(crc & 0xff);
  } else {
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += buffer[i];
    *out++ = static_cast<uint8_t>(sum & 0xff);
  }
  output_commit(out);
  flush_output();
}

// Before a file's data: the receiver's NAK, 'C' or 'G', or a time-out
// (the blocks start anyway).  ERROR when it cancels.
int wait_for_data_request() {
  for (int noise = 0; noise < kNoiseLimit; ++noise) {
    int c = read_byte(ReadTimeout);
    switch (c) {
      case CAN: log_retry("Receiver CANcelled"); return ERROR;
      case CARRIER_LOST: return ERROR;
      case CRC_REQUEST:
      case STREAM_REQUEST: BlockCrc = true; return OK;
      case NAK:
      case TIMEOUT: return OK;
      default: break;
    }
  }
  return OK;  // so much noise counts as a time-out
}

// The receiver asked for the block again; a 'C' before any block was
// acknowledged asks for CRC-16 too.
void take_nak(int c) {
  if (c == CRC_REQUEST && FirstBlock) BlockCrc = true;
  log_retry("NAK on sector");
}

// The block after the one being sent, read ahead: while the ACK is awaited
// its transmission is held ready, and goes out in the write that follows the
// ACK.
struct Ahead {
  const uint8_t* buffer = nullptr;  // nullptr: none (the end of the data, or GMode)
  int number = 0;
  int length = 0;
  bool went = false;  // it went out with the ACK: its first transmission is made
};

// Steps of one block's sending.
enum class Block {
  Send,    // a transmission, kBlockTries of them at most
  Answer,  // the receiver's answer to it
  Drain,   // an answer that is none: the receiver's bytes until it goes quiet or asks again
  Retry,   // the block goes again, unless it went kBlockTries times
  Finish,  // `result` is known
};

// send_block, with the next block held ready while this one waits (`ahead`
// may be nullptr), and with this one's first transmission made already when
// `sent_already`.
int send_block_ahead(const uint8_t* buffer, int number, int length, bool sent_already, Ahead* ahead) {
  if (!sent_already) show_block_progress();
  int c = 0;                        // the last byte read
  int sent = sent_already ? 1 : 0;  // transmissions so far
  int noise = 0;                    // bytes drained after this transmission's answer
  int result = ERROR;
  Block step = sent_already ? Block::Answer : Block::Send;
  for (;;) {
    switch (step) {
      case Block::Send:
        PrevReceived = c;
        transmit_block(buffer, number, length);
        ++sent;
        if (GMode) {
          FirstBlock = false;
          result = OK;
          step = Block::Finish;
        } else {
          step = Block::Answer;
        }
        break;

      case Block::Answer:
        if (ahead != nullptr && ahead->buffer != nullptr && !output_held()) {
          begin_held_output();
          show_block_progress();
          transmit_block(ahead->buffer, ahead->number, ahead->length);
          end_held_output();
        }
        c = read_byte(ReadTimeout);
        noise = 0;
        if (c == ACK) {
          FirstBlock = false;
          SectorCount += length / kShortBlock;
          if (output_held()) {
            release_held_output();
            ahead->went = true;
          }
          result = OK;
          step = Block::Finish;
        } else if (c == NAK || c == CRC_REQUEST) {
          take_nak(c);
          step = Block::Retry;
        } else if (c == TIMEOUT) {
          log_retry("Timeout on sector ACK");
          step = Block::Retry;
        } else if ((c == CAN && PrevReceived == CAN) || c == CARRIER_LOST) {
          log_retry(c == CAN ? "Cancelled" : "Carrier Lost");
          step = Block::Finish;
        } else {
          if (c != CAN) log_retry("Got %02x for sector ACK", c);
          step = Block::Drain;
        }
        break;

      case Block::Drain:
        // An ACK in this noise does not count.
        PrevReceived = c;
        c = noise < kNoiseLimit ? read_byte(ReadTimeout) : TIMEOUT;
        ++noise;
        if (c == TIMEOUT) {
          step = Block::Retry;
        } else if (c == NAK || c == CRC_REQUEST) {
          take_nak(c);
          step = Block::Retry;
        } else if ((c == CAN && PrevReceived == CAN) || c == CARRIER_LOST) {
          log_retry(c == CAN ? "Cancelled" : "Carrier Lost");
          step = Block::Finish;
        }
        break;

      case Block::Retry:
        // What was held is made again for the next wait: the answer may
        // change the check (a 'C' asks for CRC-16).
        drop_held_output();
        if (sent < kBlockTries) {
          step = Block::Send;
        } else {
          log_retry("Retry Count Exceeded");
          step = Block::Finish;
        }
        break;

      case Block::Finish: drop_held_output(); return result;
    }
  }
}

}  // namespace

void announce_xmodem(const char* name, const FileStatus* status) {
  if (!input_is_standard() && status != nullptr) {
    std::fprintf(stderr, "Sending %s, %" PRId64 " blocks: ", shown_name(name).text,
                 static_cast<int64_t>(status->size / kShortBlock));
  }
  std::fputs("Give your local XMODEM receive command now.\r\n", stderr);
}

int await_receiver(const char* name) {
  log_retry("Awaiting pathname nak for %s", name[0] != 0 ? shown_name(name).text : "<END>");
  if (!ZmodemSeen && wait_receiver_start() != OK) return ERROR;
  return OK;
}

int send_info_block(char* name, const FileStatus* status, bool standard_input) {
  std::size_t length = build_file_info(name, status, standard_input);
  // Name and text that do not fit in 128 bytes go out whole in a 1024-byte
  // block 0: a cut text would hand the receiver a shortened size (and it
  // would cut the file there), and a name cut before its NUL a wrong name.
  int block_length = length > kShortBlock ? kLongBlock : kShortBlock;
  return send_block(TxBuffer, 0, block_length);
}

int send_file_header(char* name) {
  FileStatus status{};
  bool have_status = name[0] != 0 && status_of_input(&status);
  if (XmodemMode != 0) {
    announce_xmodem(name, have_status ? &status : nullptr);
    return OK;
  }
  if (await_receiver(name) != OK) return ERROR;
  return send_info_block(name, have_status ? &status : nullptr, input_is_standard());
}

int wait_receiver_start() {
  PrevReceived = 0;
  for (int noise = 0;; ++noise) {
    int c = noise < kNoiseLimit ? read_byte(kPathnameWait) : TIMEOUT;
    switch (c) {
      case ZPAD:
        if (get_receiver_init() != OK) return ERROR;
        AsciiMode = false;  // the ZMODEM receiver converts, as ZCNL asks
        return OK;
      case TIMEOUT: log_retry("Timeout on pathname"); return NO_RECEIVER;
      case CARRIER_LOST: return ERROR;
      case STREAM_REQUEST:
        GMode = true;
        blklen = kLongBlock;
        [[fallthrough]];
      case CRC_REQUEST: BlockCrc = true; [[fallthrough]];
      case NAK: return OK;
      case CAN: {
        int next = read_byte(kCanPause);
        if (next == CAN && PrevReceived == CAN) return NO_RECEIVER;
        PrevReceived = next;
        break;
      }
      default: PrevReceived = c; break;
    }
  }
}

int wctx(int64_t size) {
  int length = blklen;
  FirstBlock = true;
  log_verbose("wctx:file length=%ld", static_cast<long>(size));
  if (wait_for_data_request() != OK) return ERROR;
  summary_answered();  // XMODEM's first NAK or 'C' (YMODEM's clock started at block 0)
  int number = 1;
  int64_t sent = 0;
  uint8_t* block = TxBuffer;
  uint8_t* next = NextBlock;
  if (size <= sent + (kLongBlock - kShortBlock)) length = kShortBlock;
  bool have = fill_block(block, length) != 0;
  bool sent_already = false;
  while (have) {
    if (LineLost) return ERROR;  // a block that goes nowhere waits for no answer (-g)
    // The block after this one is read before this one's ACK comes.
    int next_length = size <= sent + length + (kLongBlock - kShortBlock) ? kShortBlock : length;
    bool next_have = fill_block(next, next_length) != 0;
    Ahead ahead;
    if (next_have && !GMode) ahead = Ahead{next, number + 1, next_length, false};
    if (send_block_ahead(block, number, length, sent_already, &ahead) == ERROR) return ERROR;
    sent_already = ahead.went;
    ++number;
    sent += length;
    length = next_length;
    have = next_have;
    uint8_t* done = block;
    block = next;
    next = done;
  }
  // Sending EOT now would pass a shortened file off as complete.
  if (!check_input()) return ERROR;
  close_input();
  show_block_progress();  // every block acknowledged
  for (int i = 0; i < kEotTries && !LineLost; ++i) {
    send_byte(EOT);
    if (read_byte(ReadTimeout) == ACK) return OK;
  }
  log_retry("No ACK on EOT");
  return ERROR;
}

int send_block(const uint8_t* buffer, int number, int length) {
  return send_block_ahead(buffer, number, length, false, nullptr);
}

int fill_block(uint8_t* buffer, int count) {
  int stored = 0;
  if (!AsciiMode) {
    stored = static_cast<int>(read_input(buffer, static_cast<std::size_t>(count)));
    if (stored == 0) return 0;
  } else {
    if (PendingLineFeed) {
      buffer[stored++] = '\n';
      PendingLineFeed = false;
    }
    while (stored < count) {
      int c = read_input_byte();
      if (c < 0) break;
      if (c == '\n') {
        buffer[stored++] = '\r';
        if (stored == count) {
          PendingLineFeed = true;
          break;
        }
      }
      buffer[stored++] = static_cast<uint8_t>(c);
    }
    if (stored == 0) return 0;
  }
  for (int i = stored; i < count; ++i) buffer[i] = CTRL_Z;
  return count;
}

}  // namespace sender
