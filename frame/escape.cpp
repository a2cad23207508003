// SPDX-License-Identifier: MIT
// The ZDLE escape codec for binary headers and data subpackets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// What the encoder does with a control-range byte (b & 0x60 == 0) while
// EscapeControls is clear.  With EscapeControls set all 64 are escaped.
enum EscapeRule : uint8_t {
  kPlain,    // sent as it is
  kAlways,   // flow control and the escape character itself
  kAfterAt,  // CR: escaped only right after '@' (0x40 or 0xc0) went out
};
constexpr uint8_t P = kPlain, A = kAlways, R = kAfterAt;

// Indexed by (b & 0x1f) | ((b & 0x80) >> 2): 0x00..0x1f, then 0x80..0x9f.
constexpr uint8_t kControlRule[64] = {
    P, P, P, P, P, P, P, P, P, P, P, P, P, R, P, P,  // 0x00..0x0f: 0x0d CR
    A, A, P, A, P, P, P, P, A, P, P, P, P, P, P, P,  // 0x10..0x1f: DLE XON XOFF, 0x18 ZDLE
    P, P, P, P, P, P, P, P, P, P, P, P, P, R, P, P,  // 0x80..0x8f: 0x8d
    A, A, P, A, P, P, P, P, P, P, P, P, P, P, P, P,  // 0x90..0x9f: 0x90 0x91 0x93; 0x98 plain
};

constexpr int rule_index(int b) { return (b & 0x1f) | ((b & 0x80) >> 2); }

// Flow control characters, with or without the parity bit: never data.
constexpr bool is_flow_control(int c) { return c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80); }

// Every byte value's rule, and whether the decoder meets it as anything but
// data (an escape, flow control, or a control character while escaping), for
// both settings of EscapeControls: the table above spread over all 256.
struct ByteTables {
  uint8_t rule[2][256];
  bool special[2][256];
};

constexpr ByteTables make_byte_tables() {
  ByteTables t{};
  for (int b = 0; b < 256; ++b) {
    bool control = (b & 0x60) == 0;
    t.rule[0][b] = control ? kControlRule[rule_index(b)] : P;
    t.rule[1][b] = control ? A : P;
    t.special[0][b] = control && (b == ZDLE || is_flow_control(b));
    t.special[1][b] = control;
  }
  return t;
}

constexpr ByteTables kByteTables = make_byte_tables();
static_assert(kByteTables.rule[0][ZDATA] != kAfterAt && kByteTables.rule[0][ZEOF] != kAfterAt,
              "a header's type byte is escaped whatever went before it: a frame queued ahead does not depend on "
              "what is sent meanwhile");

// How many of the `size` bytes at `data` have no mark in `table`: eight
// look-ups tested at once while none is marked.
template <typename Entry>
std::size_t unmarked_run(const Entry* table, const uint8_t* data, std::size_t size) {
  std::size_t n = 0;
  while (n + 8 <= size && (table[data[n]] | table[data[n + 1]] | table[data[n + 2]] | table[data[n + 3]] |
                           table[data[n + 4]] | table[data[n + 5]] | table[data[n + 6]] | table[data[n + 7]]) == 0) {
    n += 8;
  }
  while (n < size && table[data[n]] == 0) ++n;
  return n;
}

}  // namespace

uint8_t* escape_run(FrameWriter* w, uint8_t* out, const uint8_t* data, std::size_t size) {
  static_assert(kPlain == 0, "unmarked bytes go as they are");
  if (size == 0) return out;  // an empty subpacket may come without a buffer
  const uint8_t* rule = kByteTables.rule[EscapeControls != 0 ? 1 : 0];
  uint8_t* const begin = out;
  std::size_t i = 0;
  for (;;) {
    std::size_t plain = unmarked_run(rule, data + i, size - i);
    std::memcpy(out, data + i, plain);
    out += plain;
    i += plain;
    if (i == size) break;
    // The memory is the last byte on the line: this run's, or the one before.
    int prev = out > begin ? out[-1] : w->PrevSentByte;
    uint8_t b = data[i++];
    if (rule[b] == kAlways || (prev & 0x7f) == '@') {
      *out++ = ZDLE;
      b ^= 0x40;
    }
    *out++ = b;
  }
  if (out > begin) w->PrevSentByte = out[-1];
  return out;
}

void send_escaped(FrameWriter* w, int value) {
  uint8_t b = static_cast<uint8_t>(value);
  uint8_t* room = writer_room(w, 2);
  writer_commit(w, escape_run(w, room, &b, 1));
}

void send_escaped(int value) { send_escaped(&LineWriter, value); }

std::size_t plain_run(const uint8_t* data, std::size_t size) {
  return unmarked_run(kByteTables.special[EscapeControls != 0 ? 1 : 0], data, size);
}

int read_escaped() {
  int c;
  for (;;) {
    c = read_byte(ReadTimeout);
    if (c & 0x60) return c;  // printable, high printable, or a negative line result
    if (c == ZDLE) break;
    // Flow control, and an unescaped control character while escaping:
    // line noise, passed over within the allowance.
    if (!is_flow_control(c) && EscapeControls == 0) return c;
    if (!pass_over_garbage()) return ERROR;
  }
  // After a ZDLE.  Up to three CAN right after it are swallowed, so that the
  // cancel run ZDLE CAN CAN CAN CAN is seen as one event.
  for (;;) {
    c = read_byte(ReadTimeout);
    if (c < 0) return c;
    for (int swallowed = 0; c == CAN && swallowed < frame_limits::kCancelSwallow; ++swallowed) {
      c = read_byte(ReadTimeout);
      if (c < 0) return c;
    }
    switch (c) {
      case CAN: return GOT_CAN;
      case ZCRCE:
      case ZCRCG:
      case ZCRCQ:
      case ZCRCW: return c | kEventBit;
      case ZRUB0: return 0x7f;
      case ZRUB1: return 0xff;
      default: break;
    }
    if (is_flow_control(c) || ((c & 0x60) == 0 && EscapeControls != 0)) {
      if (!pass_over_garbage()) return ERROR;
      continue;
    }
    if ((c & 0x60) == 0x40) return c ^ 0x40;
    if (Verbose >= kShowProgress) log_retry("Bad escape sequence %x", c);
    return ERROR;
  }
}
