// SPDX-License-Identifier: MIT
// Header reception: zgethdr and the three header readers.
#include <cstdint>

#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// States of zgethdr, in the order a header start travels.
enum class Seek {
  Start,     // new attempt: cancel count back to 5
  Wait,      // first character of a header start, read raw
  GotCan,    // a CAN arrived: count it, look for the next one
  Pad,       // a ZPAD arrived
  Splat,     // after ZPAD: more ZPAD, or the ZDLE
  Format,    // after ZPAD ZDLE: the format letter
  Position,  // a header reader ran: decode its position
  Garbage,   // a character that starts no header
  Finish,    // the result is known: report it
};

int hex_digit(int c) {
  int d = c - '0';
  if (d > 9) d -= 'a' - '0' - 10;
  return (d < 0 || d > 15) ? ERROR : d;
}

int read_hex_pair() {
  int c = read_7bit();
  if (c < 0) return c;
  int high = hex_digit(c);
  if (high < 0) return ERROR;
  c = read_7bit();
  if (c < 0) return c;
  int low = hex_digit(c);
  if (low < 0) return ERROR;
  return high * 16 + low;
}

void report_result(int c) {
  const char* name = frame_type_name(c);
  if (name != nullptr) {
    log_verbose("zgethdr: %s %lx", name, static_cast<unsigned long>(InPosition));
  } else {
    log_verbose("zgethdr: %d %lx", c, static_cast<unsigned long>(InPosition));
  }
}

}  // namespace

int read_7bit() {
  for (;;) {
    int c = read_byte(ReadTimeout);
    if (c < 0) return c;
    c &= 0x7f;
    bool skipped = c == XON || c == XOFF ||
                   (EscapeControls != 0 && (c & 0x60) == 0 && c != '\r' && c != '\n' && c != ZDLE);
    if (!skipped) return c;
    if (!pass_over_garbage()) return ERROR;
  }
}

int zgethex() {
  int c = read_hex_pair();
  if (Verbose >= kShowHexDigits) log_verbose("zgethex: %02X", static_cast<unsigned>(c));
  return c;
}

int read_binary_header(uint8_t* header) {
  int c = read_escaped();
  if (c & kNotByte) return c;
  int type = c;
  uint16_t crc = update_crc16(0, static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) {
    c = read_escaped();
    if (c & kNotByte) return c;
    crc = update_crc16(crc, static_cast<uint8_t>(c));
    header[i] = static_cast<uint8_t>(c);
  }
  for (int i = 0; i < 2; ++i) {
    c = read_escaped();
    if (c & kNotByte) return c;
    crc = update_crc16(crc, static_cast<uint8_t>(c));
  }
  if (crc != 0) {
    log_retry("Bad CRC");
    return ERROR;
  }
  ZmodemSeen = true;
  return type;
}

int read_binary_header32(uint8_t* header) {
  int c = read_escaped();
  if (c & kNotByte) return c;
  int type = c;
  uint32_t crc = update_crc32(kCrc32Start, static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) {
    c = read_escaped();
    if (c & kNotByte) return c;
    crc = update_crc32(crc, static_cast<uint8_t>(c));
    header[i] = static_cast<uint8_t>(c);
  }
  for (int i = 0; i < 4; ++i) {
    c = read_escaped();
    if (c & kNotByte) return c;
    crc = update_crc32(crc, static_cast<uint8_t>(c));
  }
  if (crc != kCrc32Residue) {
    log_retry("Bad CRC");
    return ERROR;
  }
  ZmodemSeen = true;
  return type;
}

int read_hex_header(uint8_t* header) {
  int c = zgethex();
  if (c < 0) return c;
  int type = c;
  uint16_t crc = update_crc16(0, static_cast<uint8_t>(c));
  for (int i = 0; i < 4; ++i) {
    c = zgethex();
    if (c < 0) return c;
    crc = update_crc16(crc, static_cast<uint8_t>(c));
    header[i] = static_cast<uint8_t>(c);
  }
  for (int i = 0; i < 2; ++i) {
    c = zgethex();
    if (c < 0) return c;
    crc = update_crc16(crc, static_cast<uint8_t>(c));
  }
  if (crc != 0) {
    log_retry("Bad CRC");
    return ERROR;
  }
  // The line end: CR (either parity) and the character after it, or a lone
  // other character, are dropped unseen.  A trailing XON is left for the
  // next reader, which skips it.
  c = read_byte(frame_limits::kHexLineEndWait);
  if (c == 0x0d || c == 0x8d) (void)read_byte(frame_limits::kHexLineEndWait);
  ZmodemSeen = true;
  return type;
}

namespace {

// The garbage allowance of an ordinary header wait.
long long ordinary_allowance() { return static_cast<long long>(ReceiveWindow) + Baudrate; }

// A subpacket's end code (ZCRCE..ZCRCW) after a ZDLE.
bool is_end_code(int c) { return c >= ZCRCE && c <= ZCRCW; }

// With `ends`, a subpacket end (ZDLE and an end code) met between headers
// ends the call as its event, as one met inside a header does.
int seek_header(uint8_t* header, int echo, long long allowance, bool ends) {
  // The garbage allowance spans the whole call; it is never restored.  What
  // the readers pass over inside a header start counts against it too.
  GarbageLeft = allowance;
  int cancels = frame_limits::kCancelRun;
  int pads = 0;  // ZPADs in a row at this header start
  int c = 0;
  LastHeaderFormat = 0;
  Seek state = Seek::Start;
  for (;;) {
    switch (state) {
      case Seek::Start:
        cancels = frame_limits::kCancelRun;
        state = Seek::Wait;
        break;

      case Seek::Wait:
        c = read_byte(ReadTimeout);
        if (c == CAN) {
          state = Seek::GotCan;
        } else if (c == ZPAD || c == (ZPAD | 0x80)) {
          state = Seek::Pad;
        } else if (c < 0) {
          state = Seek::Finish;
        } else {
          state = Seek::Garbage;
        }
        break;

      case Seek::GotCan:
        if (--cancels <= 0) {
          c = ZCAN;
          state = Seek::Finish;
          break;
        }
        // The next CAN of a cancel run follows at once; a pause is no break.
        c = read_byte(frame_limits::kCancelRunWait);
        if (c == TIMEOUT) {
          state = Seek::Wait;
        } else if (c < 0) {
          state = Seek::Finish;
        } else if (c == CAN) {
          if (--cancels <= 0) {
            c = ZCAN;
            state = Seek::Finish;
          } else {
            state = Seek::Wait;
          }
        } else if (ends && is_end_code(c)) {
          c |= kEventBit;
          state = Seek::Finish;
        } else if (c == ZCRCW) {
          c = ERROR;
          state = Seek::Finish;
        } else {
          state = Seek::Garbage;
        }
        break;

      case Seek::Pad:
        cancels = frame_limits::kCancelRun;
        pads = 1;
        state = Seek::Splat;
        break;

      case Seek::Splat:
        c = read_7bit();
        if (c == ZPAD) {
          // A sender pads with one or two; a far end that sends nothing
          // else must not hold the read for ever.
          if (++pads > frame_limits::kPadRun && !pass_over_garbage()) return ERROR;
          state = Seek::Splat;
        } else if (c == ZDLE) {
          state = Seek::Format;
        } else if (c < 0) {
          state = Seek::Finish;
        } else {
          state = Seek::Garbage;
        }
        break;

      case Seek::Format:
        c = read_7bit();
        if (c == ZBIN) {
          InCrc32 = 0;
          LastHeaderFormat = ZBIN;
          c = read_binary_header(header);
          state = Seek::Position;
        } else if (c == ZHEX) {
          LastHeaderFormat = ZHEX;
          InCrc32 = 0;
          c = read_hex_header(header);
          state = Seek::Position;
        } else if (c == ZBIN32) {
          LastHeaderFormat = ZBIN32;
          InCrc32 = ZBIN32;
          c = read_binary_header32(header);
          state = Seek::Position;
        } else if (c == CAN) {
          state = Seek::GotCan;
        } else if (ends && is_end_code(c)) {
          // A ZPAD in the data, then the subpacket's end.
          c |= kEventBit;
          state = Seek::Finish;
        } else if (c < 0) {
          state = Seek::Finish;
        } else {
          state = Seek::Garbage;
        }
        break;

      case Seek::Position:
        InPosition = header_position(header);
        state = Seek::Finish;
        break;

      case Seek::Garbage:
        if (!pass_over_garbage()) return ERROR;
        state = Seek::Start;
        if (echo != 0) {
          c &= 0x7f;
          if (c & 0x60) {
            echo_char(c);
            break;
          }
        }
        if (echo > 1) echo_char(c);
        break;

      case Seek::Finish:
        if (c == GOT_CAN) {
          c = ZCAN;
          log_retry("Got %s", frame_type_name(ZCAN));
        } else if (c == ZNAK || c == ZCAN || c == ERROR || c == TIMEOUT || c == CARRIER_LOST) {
          log_retry("Got %s", frame_type_name(c));
        }
        report_result(c);
        return c;
    }
  }
}

// Every read of a wait is bounded in wall time too: the allowance counts
// characters, and one that comes just before each read's time-out would
// otherwise hold the wait for the allowance's count of time-outs (hours).
// Garbage at the line's rate meets the allowance first, as it always did.
int bounded_seek(uint8_t* header, int echo, long long allowance, bool ends) {
  long long outer = bound_reads(frame_wait_ms(allowance));
  int c = seek_header(header, echo, allowance, ends);
  restore_read_bound(outer);
  return c;
}

}  // namespace

long long frame_wait_ms(long long characters) {
  long long timeout_ms = (ReadTimeout < 1 ? 1 : ReadTimeout) * 100LL;
  long long characters_per_second = Baudrate / frame_limits::kBitsPerCharacter;
  if (characters_per_second < 1) characters_per_second = 1;
  long long at_line_rate = timeout_ms + characters * 1000 / characters_per_second;
  long long least = frame_limits::kHeaderWaitTimeouts * timeout_ms;
  return at_line_rate > least ? at_line_rate : least;
}

long long header_wait_ms() { return frame_wait_ms(ordinary_allowance()); }

int zgethdr(uint8_t* header, int echo) { return bounded_seek(header, echo, ordinary_allowance(), false); }

int zgethdr_passing(uint8_t* header, long long allowance) { return bounded_seek(header, 0, allowance, true); }
