// SPDX-License-Identifier: MIT
// Data subpackets: zsdata sends one, zrdata / zrdat32 read one.
#include <cstdint>
#include <cstring>

#include "frame/crc_check.h"
#include "frame/crc_step.h"
#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// The CRC-16 and CRC-32 rules of a subpacket reader: the frame readers'
// checks, with the runs of stored data and the watch for two subpackets that
// a lost ZDLE joined.
struct Crc16Rule : Crc16Check {
  static constexpr const char* kLine = "zrdata: %d  %s";
  bool in_doubt = false;
  // Data bytes buffer[from..to), stored: each one watched as add's callers do.
  void add_stored(const uint8_t* buffer, int from, int to) {
    for (int i = from; i < to; ++i) {
      value = crc16_step(value, buffer[i]);
      watch_for_join(buffer, i + 1);
    }
  }
  // After data byte `stored` - 1: the subpacket is in doubt when the CRC
  // starts over right after what could have been a subpacket's end code and
  // its CRC (two subpackets that a lost ZDLE joined).
  void watch_for_join(const uint8_t* buffer, int stored) {
    if (value == 0 && stored >= 3 && (buffer[stored - 3] == ZCRCG || buffer[stored - 3] == ZCRCQ)) in_doubt = true;
  }
};

struct Crc32Rule : Crc32Check {
  static constexpr const char* kLine = "zrdat32: %d %s";
  bool in_doubt = false;
  void add_stored(const uint8_t* buffer, int from, int to) {
    value = update_crc32_run(value, buffer + from, static_cast<std::size_t>(to - from));
  }
  // The residue differs from the start value: a lost ZDLE never leaves two
  // subpackets that pass as one.
  void watch_for_join(const uint8_t*, int) {}
};

// A non-byte that leaves the subpacket unfinished, met among its data or
// its CRC bytes: the sender cancelled, the line went quiet, or the escape was
// broken.
int broken_subpacket(int c) {
  if (c == GOT_CAN) {
    log_retry("Sender Canceled");
    return ZCAN;
  }
  if (c == TIMEOUT) {
    log_retry("TIMEOUT");
    return TIMEOUT;
  }
  log_retry("Bad data subpacket");
  return c;
}

int bad_crc() {
  log_retry("Bad CRC");
  return ERROR;
}

// The CRC bytes after the end code, each added to `crc`.  false, with the
// non-byte in *event, when one came in their place.
template <typename Rule>
bool read_crc_bytes(Rule* crc, int* event) {
  for (int taken = 0; taken < Rule::kBytes; ++taken) {
    int c = read_escaped();
    if (c & kNotByte) {
      *event = c;
      return false;
    }
    crc->add(c);
  }
  return true;
}

// Reads one subpacket of at most `length` data bytes; one byte beyond the
// limit may be stored before the subpacket is refused.
template <typename Rule>
int read_subpacket(uint8_t* buffer, int length) {
  Rule crc;
  ReceivedLength = 0;
  SubpacketInDoubt = false;
  GarbageLeft = static_cast<long long>(ReceiveWindow) + Baudrate;
  int stored = 0;
  int c = 0;
  while (stored <= length) {
    // What has come in already is taken a run at a time, up to the next byte
    // that is not plain data; that one, and a wait, go through read_escaped.
    const uint8_t* waiting = nullptr;
    std::size_t room = static_cast<std::size_t>(length + 1 - stored);
    std::size_t available = input_waiting(&waiting);
    std::size_t run = plain_run(waiting, available < room ? available : room);
    if (run > 0) {
      std::memcpy(buffer + stored, waiting, run);
      input_consume(run);
      crc.add_stored(buffer, stored, stored + static_cast<int>(run));
      stored += static_cast<int>(run);
      continue;
    }
    c = read_escaped();
    if (c & kNotByte) break;
    buffer[stored++] = static_cast<uint8_t>(c);
    crc.add(c);
    crc.watch_for_join(buffer, stored);
  }
  if (stored > length) {
    log_retry("Data subpacket too long");
    return ERROR;
  }
  // The data ended with an event: the end code, or what broke the subpacket.
  if (!is_end_event(c)) return broken_subpacket(c);
  const int end = c;
  crc.add(end & 0xff);
  int event = 0;
  if (!read_crc_bytes(&crc, &event)) {
    // An event among the CRC bytes.  A second end code there is a bad CRC:
    // no sender puts one there, and what came between the two was data that
    // a stray ZDLE turned into an end.  Those bytes and the true end would
    // pass the check, with the data lost.
    return is_end_event(event) ? bad_crc() : broken_subpacket(event);
  }
  if (!crc.holds()) return bad_crc();
  ReceivedLength = stored;
  SubpacketInDoubt = crc.in_doubt;
  log_verbose(Rule::kLine, stored, frame_end_name(end));
  return end;
}

}  // namespace

void zsdata(FrameWriter* w, const uint8_t* buffer, int length, int end) {
  log_verbose("zsdata: %d %s", length, frame_end_name(end));
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  uint8_t* out = writer_room(w, frame_limits::longest_subpacket(size));
  out = escape_run(w, out, buffer, size);
  *out++ = ZDLE;
  *out++ = static_cast<uint8_t>(end);
  const uint8_t end_code = static_cast<uint8_t>(end);
  uint8_t check[frame_limits::kCrc32Bytes];
  std::size_t check_bytes = 0;
  if (w->OutCrc32) {
    uint32_t crc = ~crc32_step(update_crc32_run(kCrc32Start, buffer, size), end_code);
    for (int shift = 0; shift < 32; shift += 8) check[check_bytes++] = static_cast<uint8_t>(crc >> shift);
  } else {
    uint16_t crc = crc16_step(update_crc16_run(0, buffer, size), end_code);
    crc = crc16_step(crc16_step(crc, 0), 0);
    check[check_bytes++] = static_cast<uint8_t>(crc >> 8);
    check[check_bytes++] = static_cast<uint8_t>(crc);
  }
  // The CRC bytes are escaped against the last data byte: PrevSentByte runs
  // on across the ZDLE and the end code.
  out = escape_run(w, out, check, check_bytes);
  if (end == ZCRCW) *out++ = XON;
  writer_commit(w, out);
  if (end == ZCRCW) writer_flush(w);
}

void zsdata(const uint8_t* buffer, int length, int end) { zsdata(&LineWriter, buffer, length, end); }

namespace {

// The reads of one subpacket are bounded in wall time: a byte that comes just
// before each read's time-out would otherwise hold the read for a time-out
// per byte (over a quarter of an hour at -t 10).  The bound is what the
// longest subpacket of `length` bytes, every byte escaped, takes at the
// line's rate, and never less than a few time-outs.
template <typename Rule>
int bounded_subpacket(uint8_t* buffer, int length) {
  std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  long long outer = bound_reads(frame_wait_ms(static_cast<long long>(frame_limits::longest_subpacket(size + 1))));
  int c = read_subpacket<Rule>(buffer, length);
  restore_read_bound(outer);
  return c;
}

}  // namespace

int zrdata(uint8_t* buffer, int length) {
  if (LastHeaderFormat == ZBIN32) return zrdat32(buffer, length);
  return bounded_subpacket<Crc16Rule>(buffer, length);
}

int zrdat32(uint8_t* buffer, int length) { return bounded_subpacket<Crc32Rule>(buffer, length); }
