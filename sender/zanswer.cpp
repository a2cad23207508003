// SPDX-License-Identifier: MIT
#include "sender/zanswer.h"

#include <cstdio>

#include "frame/frame.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/input_file.h"
#include "sender/interrupt_test.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zflight.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

// Where the receiver's count of good data stands is always the end of a
// subpacket sent: since `origin` they all hold blklen bytes, the last of a
// file fewer.  With CRC-16 a damaged subpacket passes its check once in
// 65536; when one that lost or gained bytes did, the receiver's count falls
// between two ends, and the file it writes is not the one sent.  (With
// CRC-32 that cannot be told from chance, and any position is taken.)
bool count_is_sound(const ReceiverCounts& counts, uint32_t position) {
  int64_t p = position;
  if (SendCrc32 || p < counts.origin || p >= SendPos || blklen <= 0) return true;
  return (p - counts.origin) % blklen == 0;
}

int refuse_unsound_count(uint32_t position) {
  std::fprintf(stderr,
               "\r\n%s: the receiver counts %lu bytes, where no subpacket ended: it has taken damaged data; "
               "the transfer is stopped\r\n",
               Progname, static_cast<unsigned long>(position));
  return ERROR;
}

// While streaming the receiver's counts only go forward (its position never
// goes back, and the line keeps their order): a ZACK behind what it
// acknowledged already, or beyond what was sent, and a ZRPOS behind what it
// acknowledged, were overtaken before they came and are passed over.
bool stale_zack(uint32_t position) {
  return Streaming && (static_cast<int64_t>(position) < AckedPos || static_cast<int64_t>(position) > SendPos);
}
bool stale_zrpos(uint32_t position) { return Streaming && static_cast<int64_t>(position) < AckedPos; }

// A ZACK or ZRPOS that says the receiver holds at least half a subpacket
// more than its furthest count, or the whole file, is real progress.  An
// honest receiver's counts move on by whole subpackets, since it asks for a
// damaged one again from its start; one that moves on by a few bytes at a
// time would hold the sender one round trip for every few bytes.  (Half a
// subpacket: one sent before the length changed still counts whole.)
bool real_progress(const ReceiverCounts& counts, uint32_t position) {
  int64_t p = position;
  if (p <= counts.furthest) return false;
  if (p - counts.furthest >= (blklen + 1) / 2) return true;
  uint64_t length = 0;
  return input_length(&length) && static_cast<uint64_t>(p) >= length;
}

// Every count that says the receiver holds more moves `furthest`; only real
// progress starts the count of idle repositions afresh.
void note_progress(ReceiverCounts* counts, uint32_t position) {
  if (static_cast<int64_t>(position) <= counts->furthest) return;
  if (real_progress(*counts, position)) counts->idle_repositions = 0;
  counts->furthest = position;
}

// A ZRPOS behind what the receiver said it held when it resumed asks for
// data it already has (its copy changed under it, or it is not sound); one
// after too many that brought no real progress is a receiver that would
// keep the sender going for ever, or one round trip a byte.  Both fail the
// file with a line that says why.
bool reposition_allowed(ReceiverCounts* counts, uint32_t position) {
  if (static_cast<int64_t>(position) < counts->resumed_at) {
    std::fprintf(stderr,
                 "\r\n%s: the receiver asks for offset %lu, before offset %lu where it resumed the file: "
                 "the file is not sent\r\n",
                 Progname, static_cast<unsigned long>(position), static_cast<unsigned long>(counts->resumed_at));
    return false;
  }
  if (real_progress(*counts, position)) return true;
  if (++counts->idle_repositions <= sender_limits::kIdleRepositions) return true;
  std::fprintf(stderr,
               "\r\n%s: the receiver asked for the data again %d times without taking half a subpacket more of "
               "it: the file is not sent\r\n",
               Progname, sender_limits::kIdleRepositions);
  return false;
}

// The one place where the sender takes a ZRPOS: the data goes again from
// `position`.  false when the input cannot go back there.
bool reposition(ReceiverCounts* counts, uint32_t position) {
  if (!position_in_file(position) || !reposition_allowed(counts, position)) return false;
  note_progress(counts, position);
  if (!position_input(position, InputSeek::Again)) return false;
  EndOfInput = false;
  SendPos = AckedPos = position;
  if (same_position(LastSyncPos, position)) {
    ++SameSyncCount;
    // The same complaint again and again: shorter subpackets stand a better
    // chance on this line.
    if (SameSyncCount > sender_limits::kSyncRepeatsBeforeHalving && blklen > sender_limits::kSmallestBlklen) {
      blklen /= 2;
    }
  }
  LastSyncPos = position;
  counts->origin = position;
  return true;
}

// While streaming, the receiver that passes over an abandoned stream
// answers that stream's ZCRCQ with the ZRPOS it sent already: a ZRPOS at
// the offset taken last, with nothing acknowledged beyond it since, is such
// a repeat while the abandoned stream can still draw one (zflight.h).
bool repeated_zrpos(uint32_t position) {
  return Streaming && static_cast<int64_t>(position) == AckedPos && repeated_complaint(AckedPos);
}

// The count a ZRPOS or ZACK carries: sound, then not stale, then taken.
Answer hear_count(ReceiverCounts* counts, int c) {
  const uint32_t position = InPosition;
  if (!count_is_sound(*counts, position)) return {Heard::Ends, refuse_unsound_count(position)};
  if (c == ZRPOS) {
    if (stale_zrpos(position) || repeated_zrpos(position)) return {Heard::Stale, c};
    const int64_t abandoned = SendPos;
    if (!reposition(counts, position)) return {Heard::Ends, ERROR};
    flight_repositioned(SendPos, abandoned);
    return {Heard::Repositioned, c};
  }
  if (stale_zack(position)) return {Heard::Stale, c};
  // Progress through what was sent (a receiver counting on past it, or
  // round and round, makes none).
  const bool moved = static_cast<int64_t>(position) > AckedPos && static_cast<int64_t>(position) <= SendPos;
  AckedPos = position;
  note_progress(counts, position);
  return {Heard::Acked, c, flight_acked(AckedPos), moved};
}

// Steps of a wait for the receiver.
enum class Wait {
  Read,    // the next header (in test mode, the answer it stands for)
  Stray,   // it answered nothing: read on, kSyncStrays times at most
  Finish,  // `result` is known
};

// The next header for the wait, or INTERRUPTED when an interrupt came while
// it was read.
int read_answer() {
  if (InterruptTest != 0) return test_mode_answer();
  int c = zgethdr(InHeader, 0);
  return InterruptPending != 0 ? INTERRUPTED : c;
}

// A ZACK that ends the wait: any one with `any_ack`, else the one at
// SendPos; while streaming, after ZEOF, not the one that answers the data's
// last ZCRCQ (a receiver answers ZEOF with ZRINIT).
bool zack_answers(const Answer& a, bool any_ack, WaitPlace place) {
  if (any_ack) return true;
  if (!same_position(SendPos, InPosition)) return false;
  return !(Streaming && place == WaitPlace::AfterEof && a.answers_zcrcq);
}

// Where an answer leads the wait: Finish with *result, or Stray.  Inside a
// streamed frame a damaged header may have been the answer: the wait ends
// as at a time-out, and the receiver is asked again.
Wait wait_step(const Answer& a, bool any_ack, WaitPlace place, int* result) {
  switch (a.heard) {
    case Heard::Acked:
      if (zack_answers(a, any_ack, place)) {
        *result = ZACK;
        return Wait::Finish;
      }
      return a.moved ? Wait::Read : Wait::Stray;  // the receiver takes the data
    case Heard::Repositioned: *result = ZRPOS; return Wait::Finish;
    case Heard::Ends: *result = a.result; return Wait::Finish;
    case Heard::Silence: *result = TIMEOUT; return Wait::Finish;
    case Heard::Stale: return Wait::Stray;
    case Heard::Stray:
      if (place == WaitPlace::InsideFrame && Streaming && a.result == ERROR) {
        *result = TIMEOUT;
        return Wait::Finish;
      }
      if (place != WaitPlace::InsideFrame) zsbhdr(ZNAK, OutHeader);
      return Wait::Stray;
  }
  return Wait::Stray;
}

// Passes over what was taken in, in one go, up to a byte that may start a
// header (ZPAD, or CAN); true when such a byte waits.
bool pass_over_noise() {
  const uint8_t* waiting = nullptr;
  const std::size_t n = input_waiting(&waiting);
  std::size_t noise = 0;
  while (noise < n && waiting[noise] != ZPAD && waiting[noise] != (ZPAD | 0x80) && waiting[noise] != CAN) ++noise;
  input_consume(noise);
  return noise < n;
}

}  // namespace

ReceiverCounts counts_from(int64_t start) { return {start, start, start, 0}; }

Answer hear(ReceiverCounts* counts, int c) {
  switch (c) {
    case ZRPOS:
    case ZACK: return hear_count(counts, c);
    case ZSKIP:
      // A receiver of this system says why it gives the file up.
      ReceiverRefusal = refusal_in(InHeader);
      close_input();
      return {Heard::Ends, c};
    case ZRINIT: close_input(); return {Heard::Ends, c};
    case ZCAN:
    case ZABORT:
    case ZFIN:
    case CARRIER_LOST: return {Heard::Ends, ERROR};
    case TIMEOUT: return {Heard::Silence, c};
    default: return {Heard::Stray, c};
  }
}

int read_what_was_said() {
  if (!pass_over_noise()) return LineLost ? CARRIER_LOST : TIMEOUT;
  int timeout = ReadTimeout;
  ReadTimeout = sender_limits::kAnswerRestWait;
  int c = zgethdr(InHeader, 0);
  ReadTimeout = timeout;
  return c;
}

int peek_answer_start(long long ms) {
  const long long until = line_clock_ms() + ms;
  for (;;) {
    // A flood of bytes that start nothing ends the wait at its time too.
    if (pass_over_noise()) return peek_byte(0);
    const long long left = until - line_clock_ms();
    if (left <= 0) return TIMEOUT;
    const int c = peek_byte(static_cast<int>(left));
    if (c < 0) return c;
  }
}

int wait_for_receiver(ReceiverCounts* counts, bool any_ack, WaitPlace place) {
  // Answers that are neither progress nor a request (old ZACKs, damaged or
  // stray headers) are taken only so often in one wait.
  int strays = 0;
  int result = ERROR;
  Wait step = Wait::Read;
  for (;;) {
    switch (step) {
      case Wait::Read: {
        int c = read_answer();
        if (c == INTERRUPTED) {
          result = INTERRUPTED;
          step = Wait::Finish;
        } else {
          step = wait_step(hear(counts, c), any_ack, place, &result);
        }
        break;
      }
      case Wait::Stray:
        if (++strays < sender_limits::kSyncStrays) {
          step = Wait::Read;
          break;
        }
        std::fprintf(stderr, "\r\n%s: the receiver keeps answering without taking the data\r\n", Progname);
        result = ERROR;
        step = Wait::Finish;
        break;
      case Wait::Finish: return result;
    }
  }
}

bool position_in_file(uint32_t position) {
  uint64_t length = 0;
  if (!input_length(&length) || position <= length) return true;
  std::fprintf(stderr, "\r\n%s: the receiver asks for offset %lu of a file of %llu bytes: the file is not sent\r\n",
               Progname, static_cast<unsigned long>(position), static_cast<unsigned long long>(length));
  return false;
}

}  // namespace sender
