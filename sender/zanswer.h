// SPDX-License-Identifier: MIT
// The receiver's answers while a file's ZMODEM data goes out.  Every header
// the sender reads in that time goes through hear, the one place that says
// what it means for the data: a count that cannot be sound stops the
// transfer, a stale one is passed over, and then a ZRPOS repositions the
// input and a ZACK acknowledges.  The one wait for an answer
// (wait_for_receiver) and the look at what the receiver said while the data
// streams (read_what_was_said) both read through it.
#pragma once

#include <cstdint>

namespace sender {

// What the receiver's counts for one file are judged against.  Offsets are
// file offsets.
struct ReceiverCounts {
  int64_t origin;        // offset since which every subpacket sent held blklen bytes
  int64_t resumed_at;    // offset of the file's first ZRPOS: the receiver holds the bytes before it
  int64_t furthest;      // furthest offset of a ZRPOS or ZACK for this file
  int idle_repositions;  // ZRPOS headers since the last real progress (half a subpacket on, or the end)
};

// The counts of a file whose data starts at `start` (its first ZRPOS).
[[nodiscard]] ReceiverCounts counts_from(int64_t start);

// What a header means for the data.
enum class Heard {
  Acked,         // a ZACK that counts: AckedPos is its offset
  Repositioned,  // a ZRPOS taken: the input, SendPos and AckedPos are at its offset (reposition)
  Stale,         // a count overtaken before it came (streaming): passed over
  Stray,         // a header that answers nothing, or a damaged one
  Silence,       // nothing came in time (TIMEOUT)
  Ends,          // the data ends: `result` is ZRINIT, ZSKIP (the input closed) or ERROR
};
struct Answer {
  Heard heard;
  int result;                  // with Heard::Ends; else the header's type or zgethdr's result
  bool answers_zcrcq = false;  // with Heard::Acked: it answers a ZCRCQ that had no answer yet
  bool moved = false;          // with Heard::Acked: AckedPos moved forward with it, within what was sent
};

// `c`, a result of zgethdr (the header in InHeader and InPosition), for the
// data.  A count where no subpacket ended (CRC-16), a ZRPOS outside the file
// or below where it resumed, or one too many without real progress (half a
// subpacket further than the receiver's furthest count), ends the data
// with ERROR after a line on standard error; so do ZCAN, ZABORT, ZFIN and a
// lost line.  ZRINIT and ZSKIP close the input; a ZSKIP's reason, when it
// gives one, is kept in ReceiverRefusal.  While streaming, a ZRPOS that
// repeats the one taken last for the stream it abandoned is stale
// (repeated_complaint, sender/zflight.h).  Every ZACK and ZRPOS taken is
// told to what is in flight.
[[nodiscard]] Answer hear(ReceiverCounts* counts, int c);

// What came in with the last write while the data streams, nothing waited
// for: bytes that start no header are passed over, a header whose start is
// there is read (the rest of it follows at once; a start not followed in
// time is noise).  zgethdr's result, TIMEOUT when no header came, or
// CARRIER_LOST when the line is lost.
[[nodiscard]] int read_what_was_said();

// Waits at most `ms` milliseconds for a byte that may start a header (ZPAD,
// or CAN), passing over those that cannot (the XON that ends a hex header,
// noise); that byte is not handed out.  TIMEOUT when none came in time,
// CARRIER_LOST when the line is lost.
[[nodiscard]] int peek_answer_start(long long ms);

// Where the sender waits: after a frame (ZCRCW, an interrupt), after ZEOF,
// or inside a frame whose window is full.
enum class WaitPlace { AfterFrame, AfterEof, InsideFrame };

// Reads the receiver's headers until one answers the wait: ZRPOS (taken),
// ZACK (every one that counts with `any_ack`, else the one at SendPos; while
// streaming, after ZEOF, not the answer to the data's last ZCRCQ), ZRINIT
// or ZSKIP (the input closed), ERROR (the data ended, or kSyncStrays headers
// that answer nothing: "the receiver keeps answering without taking the
// data"; a ZACK that moves AckedPos forward within what was sent is no such
// header), or TIMEOUT when nothing came in time (inside a streamed frame, a
// damaged header too): the caller decides how to ask again.  Outside a frame
// a stray header is answered with a ZNAK carrying OutHeader; inside one it
// would reach the receiver as subpacket data, and gets none.  INTERRUPTED
// when an interrupt came (not under -T, where the answer is
// test_mode_answer's and nothing is read).
[[nodiscard]] int wait_for_receiver(ReceiverCounts* counts, bool any_ack, WaitPlace place);

// A position the receiver asks for (ZRPOS) lies within the file: at most its
// length, where the input has a known end (a pipe or standard input has
// none, and any position passes).  Otherwise false, after a line on
// standard error: the file fails, is never reported as sent, and -u keeps
// it.
[[nodiscard]] bool position_in_file(uint32_t position);

}  // namespace sender
