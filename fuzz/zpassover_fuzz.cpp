// SPDX-License-Identifier: MIT
// The receiver's pass-over of an abandoned stream: zmodem_handshake and
// receive_files for one offered file, whose data comes as records that a
// streaming sender's frames are made of, every one well formed unless the
// record spoils it, so that a damaged subpacket in the middle of a window,
// the rest of that window, frames and ends from before the receiver's ZRPOS
// and the frame it asked for arrive in any order and at any cut.
//   byte 0: bit 0 CRC-32 frames, 1 every control character escaped, bits
//           2-7 the read size less one (63: the whole input in one read)
//   byte 1: the length the offer announces, in 64-byte steps
//   the rest: records of 3 bytes, the sender's bytes in order:
//     byte 0: bits 0-2 the kind: a ZDATA header, a subpacket, ZEOF, noise,
//             a pause, another header, a header cut off, a cancel
//     byte 1: ZDATA and ZEOF: bits 0-1 the position: where the stream
//             stands, where the receiver stands (the frame it asks for),
//             byte 2 in 16-byte steps, byte 2 in 16-byte steps back from
//             where the stream stands; a subpacket: bits 0-1 its end
//             (ZCRCE, ZCRCG, ZCRCQ, ZCRCW), bits 2-3 a damage (none, its
//             CRC, cut off half way, none); another header: its type
//             (ZNAK in place of ZFILE, ZCOMMAND and ZDATA), at the
//             receiver's place
//     byte 2: a subpacket: its length in 4-byte steps; noise: how many
//             bytes (from byte 1 on, in steps of 29, never NUL); a pause: in
//             10 ms steps
// Every subpacket holds the bytes of one sequence at the position the
// stream stands, so a receiver that writes any data at another place than
// its own shows in the file.  The receiver answers only as a receiver does
// (hex headers, XONs, the cancel sequence) and never says it holds more
// than it wrote: no ZRPOS, nor a ZACK of the file's data, beyond what the
// file keeps; the file it keeps is the sequence's first bytes, nothing
// else.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/no_commands.h"
#include "fuzz/receiver_answers.h"
#include "fuzz/work_dir.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/support/script_port.h"

namespace {

using zwire::operator+;

constexpr std::size_t kHeader = 2;
constexpr std::size_t kRecord = 3;

uint8_t sequence(std::size_t i) { return static_cast<uint8_t>(i * 7 + i / 251); }

zwire::Bytes sequence_at(std::size_t from, std::size_t count) {
  zwire::Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = sequence(from + i);
  return out;
}

// Where the played sender's stream stands, and where a receiver that took
// every good subpacket of the frames at its position would stand.
struct Stream {
  uint32_t sender = 0;
  uint32_t receiver = 0;
  bool taking = false;  // the frame under way is at the receiver's position and undamaged
};

uint32_t position_of(int mode, uint8_t value, const Stream& s) {
  switch (mode) {
    case 0: return s.sender;
    case 1: return s.receiver;
    case 2: return value * 16u;
    default: return s.sender - value * 16u;
  }
}

void add_record(const uint8_t* r, const zwire::Sender& sender, Stream* s, zwire::Bytes* script,
                std::vector<std::pair<std::size_t, int>>* pauses) {
  static const uint8_t kEnds[4] = {zwire::kEndE, zwire::kEndG, zwire::kEndQ, zwire::kEndW};
  switch (r[0] & 7) {
    case 0: {
      s->sender = position_of(r[1] & 3, r[2], *s);
      s->taking = s->sender == s->receiver;
      *script = *script + sender.header(zwire::kZdata, s->sender);
      break;
    }
    case 1: {
      const std::size_t length = r[2] * 4u;
      const uint8_t end = kEnds[r[1] & 3];
      const int damage = (r[1] >> 2) & 3;
      zwire::Bytes sub = sender.sub(sequence_at(s->sender, length), end, damage == 1);
      if (damage == 2) sub.resize(sub.size() / 2);
      *script = *script + sub;
      s->sender += static_cast<uint32_t>(length);
      if (s->taking && (damage == 0 || damage == 3)) s->receiver += static_cast<uint32_t>(length);
      if (damage == 1 || damage == 2 || end == zwire::kEndE || end == zwire::kEndW) s->taking = false;
      break;
    }
    case 2: *script = *script + sender.eof(position_of(r[1] & 3, r[2], *s)); break;
    case 3:
      // No NUL: with CRC-16 NULs before a subpacket's data pass its check
      // (the CRC starts at 0), a limit of the protocol that the sender
      // meets by refusing a count where no subpacket ended.
      for (int i = 0; i < r[2]; ++i) {
        const auto b = static_cast<uint8_t>(r[1] + i * 29);
        script->push_back(b != 0 ? b : 1);
      }
      break;
    case 4:
      if (pauses->size() < kPauseLimit) pauses->emplace_back(script->size(), r[2] * 10);
      break;
    case 5: {
      // No new offer and no command (those are the session target's), and
      // no ZDATA: a frame is the ZDATA record's, which moves the stream.
      const int kind = r[1] % 20;
      const int type = kind == ZFILE || kind == ZCOMMAND || kind == ZDATA ? ZNAK : kind;
      *script = *script + sender.header(type, s->receiver);
      break;
    }
    case 6: *script = *script + zwire::Bytes{ZPAD, ZDLE, 'C', r[1], r[2]}; break;
    default: *script = *script + zwire::Bytes(5, CAN); break;
  }
}

int no_sync(int) { return 0; }

// The file the receiver kept, or an empty one when there is none.
zwire::Bytes kept() {
  zwire::Bytes out;
  std::FILE* f = std::fopen("f", "rb");
  if (f == nullptr) return out;
  for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiet_messages();
  work_dir::enter(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  zwire::Sender sender;
  sender.crc32 = data[0] & 1;
  sender.escape_all = (data[0] >> 1) & 1;
  const std::size_t announced = data[1] * 64u;

  fresh_state();
  receiver::reset_receiver_state();
  receiver::OutputSystem.fsync = no_sync;
  ReadTimeout = 1;
  receiver::reset_file_state();

  zwire::Bytes script = sender.offer("f", std::to_string(announced) + " 0 100644", ZCBIN);
  std::vector<std::pair<std::size_t, int>> pauses;
  Stream stream;
  for (std::size_t at = kHeader; at + kRecord <= size; at += kRecord) {
    add_record(data + at, sender, &stream, &script, &pauses);
  }
  script = script + zwire::Sender::finish();
  const std::size_t chunk = (data[0] >> 2) == 63 ? script.size() : (data[0] >> 2) + 1u;

  clear_port_output();
  set_port_script(script.data(), script.size(), chunk);
  for (const auto& [at, ms] : pauses) add_port_script_pause(at, ms);

  FUZZ_CHECK(receiver::zmodem_handshake() == ZFILE);
  const int result = receiver::receive_files();
  FUZZ_CHECK(result == OK || result == ERROR);
  (void)receiver::close_abandoned_output();

  flush_output();
  std::size_t out_size;
  bool overflow;
  const uint8_t* out = port_output(&out_size, &overflow);
  std::vector<receiver_answers::Answer> answers;
  if (!overflow) FUZZ_CHECK(receiver_answers::well_formed(out, out_size, &answers));

  const zwire::Bytes file = kept();
  if (std::getenv("KWGW_FUZZ_SHOW_OUTPUT") != nullptr) {
    for (const receiver_answers::Answer& a : answers) std::fprintf(FuzzReport, "%d@%u ", a.type, a.pos);
    std::fprintf(FuzzReport, "\nresult %d, %zu bytes kept of %u sent\n", result, file.size(), stream.sender);
  }
  FUZZ_CHECK(file == sequence_at(0, file.size()));
  // Between the file's first ZRPOS and the next header of the session
  // (ZRINIT, ZSKIP, ZFIN) a ZACK too is a count of the file's data; before
  // and after, a ZACK answers ZSINIT, ZCHALLENGE or ZFREECNT.
  bool in_file = false;
  for (const receiver_answers::Answer& a : answers) {
    if (a.type == ZRPOS) in_file = true;
    if (a.type == ZRINIT || a.type == ZSKIP || a.type == ZFIN) in_file = false;
    if (a.type == ZRPOS || (a.type == ZACK && in_file)) FUZZ_CHECK(a.pos <= file.size());
  }
  FUZZ_CHECK(work_dir::parent_untouched());
  work_dir::clear();
  return 0;
}
