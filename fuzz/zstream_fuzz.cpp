// SPDX-License-Identifier: MIT
// The sender streaming a file to an arbitrary receiver: get_receiver_init
// after the receiver's ZRINIT (a buffer length of 0, full duplex and I/O
// during reception: the stream is taken), then offer_file answered with
// ZRPOS, then the receiver's answers as records, each one held back until
// the sender has written as much as the record says, so that it arrives
// inside a window, in the middle of a stream, in a full window or after
// ZEOF, as a receiver answers what it has seen.
//   byte 0: bit 0 WantCrc32 off (-o), 1 EscapeControls (-e), 2 a transmit
//           window (-w, byte 3), 3 a frame limit (-l 1024), bits 4-5 the bit
//           rate, 6-7 the subpacket limit (-L)
//   bytes 1-2: the file's size, least significant byte first: up to 16 KiB
//           in bytes (as much as the largest window of -w), or with byte
//           4's bit 4 in 4-byte steps up to kLargestFile
//   byte 3: the window, in 64-byte steps from 256
//   byte 4: bits 0-1 the first ZRPOS (0, a quarter of the file, the end, 1),
//           bits 2-3 what a watched write hands the device at a time (all,
//           512, 4096 or 64 bytes), bit 4 a file larger than the stream's
//           window
//   the rest: records of 4 bytes, the receiver's answers in order:
//     byte 0: bits 0-2 the kind: ZRPOS, ZACK, ZRINIT, ZSKIP, ZNAK, another
//             header (its type in byte 2), bytes of noise (byte 2 of them),
//             the cancel sequence; bits 3-4 the position: byte 2-3 in
//             16-byte steps, the last position given plus byte 2-3 taken as
//             signed, the file's end, or byte 2-3 over the whole 32 bits;
//             bit 5 a binary header (CRC-32) in place of a hex one; bit 6 a
//             pause of 50 ms before it (the sender waits; its time-out is 100 ms)
//     byte 1: the sender has written this many 256-byte steps more since
//             the last held record (0: no hold, it follows the one before)
// What the sender writes parses as well-formed frames with good CRCs, each
// data subpacket holding the file's bytes at its position (a frame the
// sender cut off where a ZRPOS met it excepted), every ZEOF stands at the
// file's end, and the file counts as sent (OK) only once the sender wrote
// that ZEOF: only a ZRINIT after it says the receiver has the file.
// The session returns a documented result and closes the file but on an
// error.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/no_commands.h"
#include "fuzz/sender_frames.h"
#include "fuzz/sender_input.h"
#include "sender/batch_state.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"
#include "sender/zsession.h"
#include "tests/support/script_port.h"
#include "tests/support/wire.h"

namespace {

using wire::operator+;

constexpr std::size_t kHeader = 5;
constexpr std::size_t kRecord = 4;
constexpr std::size_t kSmallFiles = 16 * 1024;    // sizes below this, byte by byte
constexpr std::size_t kLargestFile = 192 * 1024;  // more than the stream's window of 128 KiB
constexpr uint8_t kStreams = CANFDX | CANOVIO | CANFC32;

wire::Bytes header_at(int type, uint32_t pos, bool binary) {
  return binary ? wire::bin32_header_at(type, pos) : wire::hex_header_at(type, pos);
}

// The receiver's answers: the script, its holds and its pauses.
struct Script {
  wire::Bytes bytes;
  std::vector<std::pair<std::size_t, std::size_t>> holds;  // (at, output)
  std::vector<std::pair<std::size_t, int>> pauses;         // (at, ms)
};

// One record of the receiver's answers onto the script; `last` is the last
// position given, `output` the output the last hold waited for.
void add_record(const uint8_t* r, std::size_t file_size, uint32_t* last, std::size_t* output, Script* s) {
  const int kind = r[0] & 7;
  const uint16_t value = static_cast<uint16_t>(r[2] | r[3] << 8);
  uint32_t pos = 0;
  switch ((r[0] >> 3) & 3) {
    case 0: pos = static_cast<uint32_t>((value * 16u) % (file_size + 1)); break;
    case 1: pos = *last + static_cast<uint32_t>(static_cast<int16_t>(value)); break;
    case 2: pos = static_cast<uint32_t>(file_size); break;
    case 3: pos = value * 0x10001u; break;
  }
  const bool binary = (r[0] >> 5) & 1;
  if (r[1] != 0) {
    *output += r[1] * 256u;
    if (s->holds.size() < kHoldLimit) s->holds.emplace_back(s->bytes.size(), *output);
  }
  if ((r[0] >> 6) & 1 && s->pauses.size() < kPauseLimit) s->pauses.emplace_back(s->bytes.size(), 50);
  static const int kTypes[] = {ZRPOS, ZACK, ZRINIT, ZSKIP, ZNAK};
  if (kind < 5) {
    if (kind < 2) *last = pos;
    s->bytes = s->bytes +
               (kind == 2 || kind == 3 ? header_at(kTypes[kind], static_cast<uint32_t>(kStreams) << 24, binary)
                                       : header_at(kTypes[kind], pos, binary));
  } else if (kind == 5) {
    s->bytes = s->bytes + header_at(r[2] % 20, pos, binary);
  } else if (kind == 6) {
    for (int i = 0; i < r[2]; ++i) s->bytes.push_back(static_cast<uint8_t>(r[3] + i * 37));
  } else {
    s->bytes = s->bytes + wire::Bytes(10, CAN) + wire::Bytes(10, BS);
  }
}

struct sigaction FuzzerInterrupt;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_messages();
  sigaction(SIGINT, nullptr, &FuzzerInterrupt);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const uint8_t a = data[0];
  const std::size_t value = data[1] | data[2] << 8;
  const std::size_t file_size = (data[4] >> 4) & 1 ? (value * 4) % (kLargestFile + 1) : value % kSmallFiles;

  fresh_state();
  sender::reset_sender_state();
  ReadTimeout = 1;
  sender::StreamWanted = true;
  if (a & 1) sender::WantCrc32 = 0;
  EscapeControls = (a >> 1) & 1;
  if ((a >> 2) & 1) {
    sender::Txwindow = (data[3] + 4u) * 64u;
    sender::Txwspac = static_cast<int>(sender::Txwindow / 4);
  }
  if ((a >> 3) & 1) sender::Tframlen = 1024;
  static const uint32_t kRates[4] = {300, 1200, 2400, 115200};
  Baudrate = kRates[(a >> 4) & 3];
  static const int kLimits[4] = {0, 24, 100, 512};
  sender::SubpacketLimit = kLimits[a >> 6];
  const uint32_t kStarts[4] = {0, static_cast<uint32_t>(file_size / 4), static_cast<uint32_t>(file_size), 1};
  const uint32_t start = kStarts[data[4] & 3] <= file_size ? kStarts[data[4] & 3] : 0;
  static const std::size_t kRooms[4] = {0, 512, 4096, 64};

  Script script;
  script.bytes = wire::hex_header(ZRINIT, 0, 0, 0, kStreams) + wire::hex_header_at(ZRPOS, start);
  uint32_t last = start;
  std::size_t output = 0;
  for (std::size_t at = kHeader; at + kRecord <= size; at += kRecord) {
    add_record(data + at, file_size, &last, &output, &script);
  }

  const std::vector<uint8_t> file = file_bytes(file_size);
  open_input(file);
  sender::FilesRemaining = 1;
  sender::BytesRemaining = static_cast<int32_t>(file_size);
  clear_port_output();
  set_port_script(script.bytes.data(), script.bytes.size(), script.bytes.size());
  for (const auto& [at, out] : script.holds) hold_port_script(at, out);
  for (const auto& [at, ms] : script.pauses) add_port_script_pause(at, ms);
  set_port_write_room(kRooms[(data[4] >> 2) & 3]);

  zwire::Bytes offer;
  int result = sender::get_receiver_init();
  FUZZ_CHECK(result == OK || result == ERROR);
  if (result == OK) {
    FUZZ_CHECK(sender::Streaming);
    char working[sender_limits::kWorkingName] = "fuzz.bin";
    sender::FileStatus status{.size = file_size,
                              .mtime = 0,
                              .mtime_nanos = 0,
                              .mode = 0100644,
                              .directory = false,
                              .regular = true,
                              .device = 0,
                              .inode = 0};
    const std::size_t length = sender::build_file_info(working, &status, false);
    offer.assign(sender::TxBuffer, sender::TxBuffer + length);
    result = sender::offer_file(sender::TxBuffer, length);
    FUZZ_CHECK(result == OK || result == ZSKIP || result == ERROR);
    if (result != ERROR) FUZZ_CHECK(sender::InputFile == nullptr);
  }
  sender::close_input();
  sigaction(SIGINT, &FuzzerInterrupt, nullptr);

  flush_output();
  std::size_t out_size;
  bool overflow;
  const uint8_t* out = port_output(&out_size, &overflow);
  if (std::getenv("KWGW_FUZZ_SHOW_OUTPUT") != nullptr) {
    for (std::size_t i = 0; i < out_size; ++i) std::fprintf(FuzzReport, "%02x%c", out[i], i % 32 == 31 ? '\n' : ' ');
    std::fprintf(FuzzReport, "\nresult %d, %zu bytes written\n", result, out_size);
  }
  if (overflow) return 0;
  std::size_t writes = 0;
  const std::size_t* sizes = port_write_sizes(&writes);
  std::vector<std::size_t> ends;
  for (std::size_t i = 0, end = 0; i < writes && i < kWriteLimit; ++i) ends.push_back(end += sizes[i]);
  const sender_frames::Seen seen = sender_frames::check(zwire::Bytes(out, out + out_size), file, offer, nullptr, &ends);
  bool end_sent = false;
  for (const sender_frames::Sent& h : seen.sent) {
    if (h.type == ZEOF) FUZZ_CHECK(h.pos == file_size);
    end_sent = end_sent || h.type == ZEOF;
  }
  if (result == OK && seen.whole) FUZZ_CHECK(end_sent);
  return 0;
}
