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
#include "sender/far_text.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/progress.h"
#include "sender/settings.h"
#include "sender/summary.h"
#include "sender/zsession.h"

namespace sender {

namespace {

using sender_limits::kBlockFrame;
using sender_limits::kBlockTries;
using sender_limits::kCanPause;
using sender_limits::kEotTries;
using sender_limits::kLongestBlock;
using sender_limits::kNoiseLimit;
using sender_limits::kPathnameWait;

// One transmission of a block, written at `out` (room for length +
// kBlockFrame bytes): lead byte, number, complement, data, check.  Returns
// the end of what was written.
uint8_t* frame_block(uint8_t* out, const uint8_t* buffer, int number, int length) {
  const std::size_t size = static_cast<std::size_t>(length);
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
  return out;
}

// `size` bytes queued in one run and written out.
void write_whole(const uint8_t* bytes, std::size_t size) {
  uint8_t* out = output_room(size);
  std::memcpy(out, bytes, size);
  output_commit(out + size);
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
// its transmission is made ready in a buffer of its own, and goes out whole
// in the write that follows the ACK.  The block protocols escape nothing, so
// what is made ready is what goes on the line.
struct Ahead {
  const uint8_t* buffer = nullptr;  // nullptr: none (the end of the data, or GMode)
  int number = 0;
  int length = 0;
  uint8_t ready[kLongestBlock] = {};  // its transmission,
  std::size_t ready_size = 0;         // made ready for this wait (0: none)
  bool went = false;                  // it went out with the ACK: its first transmission is made
};

// What a byte from the receiver says to a block that waits for its answer.
enum class Reply {
  Ack,      // taken
  Again,    // NAK or 'C': the block again
  Silence,  // a time-out
  Lost,     // the line is lost
  Can,      // a CAN: two in a row cancel
  Other,    // anything else
};

Reply classify_reply(int c) {
  switch (c) {
    case ACK: return Reply::Ack;
    case NAK:
    case CRC_REQUEST: return Reply::Again;
    case TIMEOUT: return Reply::Silence;
    case CARRIER_LOST: return Reply::Lost;
    case CAN: return Reply::Can;
    default: return Reply::Other;
  }
}

// Steps of one block's sending.
enum class Block {
  Send,    // a transmission, kBlockTries of them at most
  Ahead,   // the next block made ready for the write that follows the ACK
  Answer,  // the first byte of the receiver's answer
  Drain,   // an answer that is none: the receiver's bytes until it goes quiet or asks again
  Retry,   // the block goes again, unless it went kBlockTries times
  Finish,  // `result` is known
};

// What one block's sending keeps.
struct Sending {
  const uint8_t* buffer;
  int number;
  int length;
  Ahead* ahead;   // nullptr: no block after this one
  int sent = 0;   // transmissions so far
  int c = 0;      // the last byte read
  int noise = 0;  // bytes drained after this transmission's answer
  int result = ERROR;
};

// One transmission, queued in one run and written out; in GMode no answer
// is awaited.
Block transmit(Sending* s) {
  uint8_t* out = output_room(static_cast<std::size_t>(s->length) + kBlockFrame);
  output_commit(frame_block(out, s->buffer, s->number, s->length));
  flush_output();
  ++s->sent;
  if (!GMode) return Block::Ahead;
  FirstBlock = false;
  s->result = OK;
  return Block::Finish;
}

// The block ahead made ready for the wait that follows a transmission, made
// again for every one: the answer may change the check (a 'C' asks for
// CRC-16).
void make_ready(Ahead* ahead) {
  if (ahead == nullptr || ahead->buffer == nullptr) return;
  show_block_progress();
  uint8_t* end = frame_block(ahead->ready, ahead->buffer, ahead->number, ahead->length);
  ahead->ready_size = static_cast<std::size_t>(end - ahead->ready);
}

Block take_ack(Sending* s) {
  FirstBlock = false;
  SectorCount += s->length / kShortBlock;
  if (s->ahead != nullptr && s->ahead->ready_size > 0) {
    write_whole(s->ahead->ready, s->ahead->ready_size);
    s->ahead->went = true;
  }
  s->result = OK;
  return Block::Finish;
}

// The first byte of the answer to a transmission.  A CAN there cancels
// nothing yet: a cancel is two in a row, seen by drain.
Block answer(Sending* s) {
  s->c = read_byte(ReadTimeout);
  s->noise = 0;
  switch (classify_reply(s->c)) {
    case Reply::Ack: return take_ack(s);
    case Reply::Again: take_nak(s->c); return Block::Retry;
    case Reply::Silence: log_retry("Timeout on sector ACK"); return Block::Retry;
    case Reply::Lost: log_retry("Carrier Lost"); return Block::Finish;
    case Reply::Can: return Block::Drain;
    case Reply::Other: log_retry("Got %02x for sector ACK", s->c); return Block::Drain;
  }
  return Block::Drain;
}

// The bytes after an answer that is none.  An ACK among them does not
// count; kNoiseLimit of them count as a time-out.
Block drain(Sending* s) {
  const int previous = s->c;
  s->c = s->noise < kNoiseLimit ? read_byte(ReadTimeout) : TIMEOUT;
  ++s->noise;
  switch (classify_reply(s->c)) {
    case Reply::Again: take_nak(s->c); return Block::Retry;
    case Reply::Silence: return Block::Retry;
    case Reply::Lost: log_retry("Carrier Lost"); return Block::Finish;
    case Reply::Can:
      if (previous != CAN) return Block::Drain;
      log_retry("Cancelled");
      return Block::Finish;
    case Reply::Ack:
    case Reply::Other: return Block::Drain;
  }
  return Block::Drain;
}

Block retry(const Sending* s) {
  if (s->sent < kBlockTries) return Block::Send;
  log_retry("Retry Count Exceeded");
  return Block::Finish;
}

// EOT until the receiver's ACK, kEotTries of them at most.
int send_eot() {
  for (int i = 0; i < kEotTries && !LineLost; ++i) {
    send_byte(EOT);
    if (read_byte(ReadTimeout) == ACK) return OK;
  }
  log_retry("No ACK on EOT");
  return ERROR;
}

// send_block, with the next block made ready while this one waits (`ahead`
// may be nullptr), and with this one's first transmission made already when
// `sent_already`.
int send_block_ahead(const uint8_t* buffer, int number, int length, bool sent_already, Ahead* ahead) {
  if (!sent_already) show_block_progress();
  Sending s{buffer, number, length, ahead};
  s.sent = sent_already ? 1 : 0;
  Block step = sent_already ? Block::Ahead : Block::Send;
  while (step != Block::Finish) {
    switch (step) {
      case Block::Send: step = transmit(&s); break;
      case Block::Ahead:
        make_ready(ahead);
        step = Block::Answer;
        break;
      case Block::Answer: step = answer(&s); break;
      case Block::Drain: step = drain(&s); break;
      case Block::Retry: step = retry(&s); break;
      case Block::Finish: break;
    }
  }
  return s.result;
}

// Steps of the wait for the receiver before a file (wait_receiver_start).
enum class Start {
  Wait,     // the receiver's next byte
  Request,  // a NAK, 'C' or 'G': the receiver asks for the blocks, when it stands alone
  Zmodem,   // a '*': a ZMODEM receiver's header begins
  Can,      // a CAN: a cancel when the byte after it is one too, and so was the one before
  Noise,    // a byte that asks for nothing: remembered, shown when it is text, the wait goes on
  Silence,  // no byte within kPathnameWait, or kNoiseLimit of them that asked for nothing
  Finish,   // `result` is known
};

// Where a byte from the receiver leads while the sender waits for it.
Start heard(int c) {
  switch (c) {
    case NAK:
    case CRC_REQUEST:
    case STREAM_REQUEST: return Start::Request;
    case ZPAD: return Start::Zmodem;
    case CAN: return Start::Can;
    case TIMEOUT: return Start::Silence;
    case CARRIER_LOST: return Start::Finish;
    default: return Start::Noise;
  }
}

// A character of a line of text next to which a request letter is a letter
// of that text: printable ASCII but the request letters themselves and the
// start of a ZMODEM header.
bool is_text(int c) { return c >= 0x20 && c < 0x7f && c != CRC_REQUEST && c != STREAM_REQUEST && c != ZPAD; }

// How long a request byte must stand alone after it.
int alone_wait_ms() {
  uint32_t rate = Baudrate > 0 ? Baudrate : 1;
  return sender_limits::kAloneMs + static_cast<int>(3u * 10u * 1000u / rate);
}

// The request byte just read stands alone: the byte before it was no text
// that came a moment ago (`text_at`, line_clock_ms() of the last text byte,
// or -1 after a byte that is none), and no text follows it at once.  A 'C'
// of "COM1" in a far program's complaint is a letter, not a request.
bool stands_alone(long long text_at) {
  int wait = alone_wait_ms();
  if (text_at >= 0 && line_clock_ms() - text_at <= wait) return false;
  return !is_text(peek_byte(wait));
}

// The receiver's request: NAK asks for checksum blocks, 'C' for CRC-16, 'G'
// for CRC-16 1024-byte blocks that are not acknowledged.
void take_request(int c) {
  if (c == STREAM_REQUEST) {
    GMode = true;
    blklen = kLongBlock;
  }
  if (c != NAK) BlockCrc = true;
}

// A byte that asks for nothing: what it means for the far end's text.
// Returns when the last text came (`text_at` as stands_alone takes it).
long long take_noise(int c) {
  far_text_take(c);
  return is_text(c) ? line_clock_ms() : -1;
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
  int c = 0;               // the byte at hand
  int previous = 0;        // the byte before it, for the double-CAN test
  int noise = 0;           // bytes read so far
  long long text_at = -1;  // when the last byte of text came (-1: the byte before was none)
  int result = ERROR;      // unless a step below decides otherwise: the line is lost
  Start step = Start::Wait;
  while (step != Start::Finish) {
    switch (step) {
      case Start::Wait:
        c = noise++ < kNoiseLimit ? read_byte(kPathnameWait) : TIMEOUT;
        step = heard(c);
        break;
      case Start::Request:
        // Every NAK, 'C' or 'G' goes through here: a request when it stands
        // alone, a letter of the far end's text when it does not.
        if (stands_alone(text_at)) {
          take_request(c);
          result = OK;
          step = Start::Finish;
        } else {
          far_text_take(c);
          text_at = line_clock_ms();
          previous = c;
          step = Start::Wait;
        }
        break;
      case Start::Zmodem:
        if (get_receiver_init() == OK) {
          AsciiMode = false;  // the ZMODEM receiver converts, as ZCNL asks
          result = OK;
        }
        step = Start::Finish;
        break;
      case Start::Can:
        text_at = -1;
        c = read_byte(kCanPause);
        if (c == CAN && previous == CAN) {
          result = NO_RECEIVER;
          step = Start::Finish;
        } else {
          previous = c;
          step = Start::Wait;
        }
        break;
      case Start::Noise:
        text_at = take_noise(c);
        previous = c;
        step = Start::Wait;
        break;
      case Start::Silence:
        far_text_end();
        log_retry("Timeout on pathname");
        result = NO_RECEIVER;
        step = Start::Finish;
        break;
      case Start::Finish: break;
    }
  }
  far_text_end();
  return result;
}

int wctx(int64_t size) {
  int length = blklen;
  FirstBlock = true;
  log_verbose("wctx:file length=%ld", static_cast<long>(size));
  if (wait_for_data_request() != OK) return ERROR;
  summary_answered();  // XMODEM's first NAK or 'C' (YMODEM's clock started at block 0)
  // Each block after the first is read into the buffer the one before it
  // left, before the ACK of the one before it comes.
  uint8_t second[sender_limits::kTxBuffer];
  uint8_t* block = TxBuffer;
  uint8_t* next = second;
  Ahead ahead;
  int number = 1;
  int64_t sent = 0;
  if (size <= sent + (kLongBlock - kShortBlock)) length = kShortBlock;
  bool have = fill_block(block, length) != 0;
  bool sent_already = false;
  while (have) {
    if (LineLost) return ERROR;  // a block that goes nowhere waits for no answer (-g)
    int next_length = size <= sent + length + (kLongBlock - kShortBlock) ? kShortBlock : length;
    bool next_have = fill_block(next, next_length) != 0;
    ahead.buffer = next_have && !GMode ? next : nullptr;
    ahead.number = number + 1;
    ahead.length = next_length;
    ahead.ready_size = 0;
    ahead.went = false;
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
  return send_eot();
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
