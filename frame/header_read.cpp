// SPDX-License-Identifier: MIT
// Header reception: zgethdr, and the one header reader behind its three
// forms.
#include <cstdint>

#include "frame/crc_check.h"
#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"

namespace {

// States of zgethdr, in the order a header start travels.
enum class Seek {
  Start,      // new attempt: cancel count back to 5
  Wait,       // first character of a header start, read raw
  GotCan,     // a CAN that may open a pair of a cancel run: counted
  AfterCan,   // the character right after it, looked for a moment
  SecondCan,  // a CAN right after one: counted
  Pad,        // a ZPAD arrived
  Splat,      // after ZPAD: more ZPAD, or the ZDLE
  Format,     // after ZPAD ZDLE: the format letter, and the header in that form
  Position,   // a header reader ran: decode its position
  Garbage,    // a character that starts no header
  Overrun,    // the garbage allowance is used up: ERROR, with no line but pass_over_garbage's
  Finish,     // the result is known: its lines
  Done,       // return it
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

// Where a header's bytes come from: each hands out a byte 0..255 or the
// first non-byte result it met.
struct EscapedBytes {  // ZBIN, ZBIN32
  static int next() { return read_escaped(); }
  static void after_check() {}
};

struct HexPairs {  // ZHEX
  static int next() { return zgethex(); }
  // The line end: CR (either parity) and the character after it, or a lone
  // other character, are dropped unseen.  A trailing XON is left for the
  // next reader, which skips it.
  static void after_check() {
    int c = read_byte(frame_limits::kHexLineEndWait);
    if (c == 0x0d || c == 0x8d) (void)read_byte(frame_limits::kHexLineEndWait);
  }
};

// The header reader of every form: the type, the header bytes into
// `header`, then the CRC bytes, all from Source, checked by Check.
template <typename Check, typename Source>
int read_header(uint8_t* header) {
  Check crc;
  int c = Source::next();
  if (c & kNotByte) return c;
  const int type = c;
  crc.add(type);
  for (int i = 0; i < frame_limits::kHeaderBytes + Check::kBytes; ++i) {
    c = Source::next();
    if (c & kNotByte) return c;
    crc.add(c);
    if (i < frame_limits::kHeaderBytes) header[i] = static_cast<uint8_t>(c);
  }
  if (!crc.holds()) {
    log_retry("Bad CRC");
    return ERROR;
  }
  Source::after_check();
  ZmodemSeen = true;
  return type;
}

// A format letter: ZBIN, ZHEX or ZBIN32.
bool names_form(int letter) { return letter == ZBIN || letter == ZHEX || letter == ZBIN32; }

// The header after ZPAD ZDLE and its format letter, read in that form;
// LastHeaderFormat and InCrc32 stay set whatever the reader returns.
int read_in_form(int letter, uint8_t* header) {
  LastHeaderFormat = letter;
  InCrc32 = letter == ZBIN32 ? ZBIN32 : 0;
  switch (letter) {
    case ZHEX: return read_hex_header(header);
    case ZBIN32: return read_binary_header32(header);
    default: return read_binary_header(header);
  }
}

// A character passed over as garbage: with `echo` 1 echoed when printable
// (its high bit stripped), with 2 or more always.
void echo_garbage(int c, int echo) {
  if (echo != 0) {
    c &= 0x7f;
    if (c & 0x60) {
      echo_char(c);
      return;
    }
  }
  if (echo > 1) echo_char(c);
}

// The lines of a result, and the result as zgethdr returns it: a cancel met
// inside a binary header is ZCAN.  A wait that an interrupt ended, or the
// bound its caller set (bound_reads), is no time-out of the line: the
// program says what the interrupt does, the caller what its bound means.
int report_result(int c) {
  bool interrupted = c == TIMEOUT && (InterruptPending != 0 || read_bound_passed());
  if (c == GOT_CAN) {
    c = ZCAN;
    log_retry("Got %s", frame_type_name(ZCAN));
  } else if ((c == ZNAK || c == ZCAN || c == ERROR || c == TIMEOUT || c == CARRIER_LOST) && !interrupted) {
    log_retry("Got %s", frame_type_name(c));
  }
  const char* name = frame_type_name(c);
  if (name != nullptr) {
    log_verbose("zgethdr: %s %lx", name, static_cast<unsigned long>(InPosition));
  } else {
    log_verbose("zgethdr: %d %lx", c, static_cast<unsigned long>(InPosition));
  }
  return c;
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

int read_binary_header(uint8_t* header) { return read_header<Crc16Check, EscapedBytes>(header); }

int read_binary_header32(uint8_t* header) { return read_header<Crc32Check, EscapedBytes>(header); }

int read_hex_header(uint8_t* header) { return read_header<Crc16Check, HexPairs>(header); }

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
  while (state != Seek::Done) {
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
      case Seek::SecondCan:
        // Every CAN of a cancel run is counted here.  The run goes in pairs:
        // a CAN is looked for a moment after the first of a pair, and after
        // the second waited for as any header start is.
        if (--cancels <= 0) {
          c = ZCAN;
          state = Seek::Finish;
        } else {
          state = state == Seek::GotCan ? Seek::AfterCan : Seek::Wait;
        }
        break;

      case Seek::AfterCan:
        // The next CAN of a cancel run follows at once; a pause is no break.
        c = read_byte(frame_limits::kCancelRunWait);
        if (c == CAN) {
          state = Seek::SecondCan;
        } else if (c == TIMEOUT) {
          state = Seek::Wait;
        } else if (c < 0) {
          state = Seek::Finish;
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
          state = ++pads > frame_limits::kPadRun && !pass_over_garbage() ? Seek::Overrun : Seek::Splat;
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
        if (names_form(c)) {
          c = read_in_form(c, header);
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
        if (pass_over_garbage()) {
          echo_garbage(c, echo);
          state = Seek::Start;
        } else {
          state = Seek::Overrun;
        }
        break;

      case Seek::Overrun:
        c = ERROR;
        state = Seek::Done;
        break;

      case Seek::Finish:
        c = report_result(c);
        state = Seek::Done;
        break;

      case Seek::Done: break;
    }
  }
  return c;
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
