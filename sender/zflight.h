// SPDX-License-Identifier: MIT
// What the sender keeps in flight while a file's ZMODEM data streams.
//
// Principles of operation.  The data written beyond the offset the receiver
// has acknowledged is what a ZRPOS makes useless, and what still reaches
// the far end when a session ends early: it stays near what the line needs
// to be kept busy.  That is the line's round trip times the rate at which
// the receiver acknowledges, plus one acknowledgement spacing:
// - the round trip is the lowest seen between a request (a subpacket ending
//   ZCRCQ or ZCRCW, the end code itself) and its ZACK: the time from the
//   write to the ZACK, less what the write had to send before the end code
//   at the highest rate the session showed (a window that held the line
//   back measures a low one); seen within kRoundTripLifeMs, or among the
//   latest ones;
// - the rate is the highest of the last kRateSamples measures, each over at
//   least kRateAcks acknowledgements and kRateSpanMs;
// - the ZCRCQ spacing is what the line carries in kAckSpacingMs, at least
//   one subpacket and at most frame_limits::kStreamSpacing;
// - the window is the round trip's bytes (an eighth more, kRoundTripGain:
//   a window too small measures too low a rate, and grows back from that),
//   the spacing, and what the line carries in kJitterMs (the two programs
//   are not always scheduled at once), at most Txwindow.  A window is full
//   once what is in flight reaches it, so that up to a subpacket more goes
//   out: the line never waits for the answer to the subpacket it carries.
// The measure comes from the receiver's acknowledgements, not from the
// device: a pseudo-terminal keeps no count of what it holds, and a socket's
// count says nothing of what lies beyond it.  Until the line is measured,
// the window is Txwindow (a rate given with -B, or the port's own, bounds
// it to kFirstWindowMs of the line, kSmallestFirstWindow at least) and the
// spacing kFirstSpacing.  ZACKs at the offset of a request of a stream
// given up measure no round trip: the answer may be that request's.  With
// -w, and without streaming, the window and the spacing are Txwindow and
// Txwspac as they stand.
//
// The first subpacket of every frame asks for its answer (the pump's
// choice): it goes after a wait, with nothing ahead of it in the line's
// buffers, and its round trip is the line's own.
//
// After a ZRPOS the receiver passes over what is left of the stream it
// abandoned, and answers each request of that stream (ZCRCQ, ZCRCW, ZEOF)
// with the same ZRPOS again.  Those repeats are no new complaints: as many
// as the abandoned stream held requests beyond the offset asked for, while
// that stream can still be draining (or, the line unmeasured, within
// kUnmeasuredRepeatsMs: the receiver's own time-outs are longer), are passed
// over (repeated_complaint).
//
// All times are line_clock_ms().  The state lives for the session:
// reset_flight_state() (reset_sender_state) clears it, flight_file_start
// forgets one file's requests and acknowledgements and keeps the measure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sender {

// A file's data starts: the requests and acknowledgements of the file
// before are forgotten.
void flight_file_start();

// What asks the receiver for an answer.
enum class Request { Zcrcq, Zcrcw, Zeof };

// A request goes out now, ending at `offset`, with `bytes` of data written
// before its end code in the same write.
void flight_requested(int64_t offset, Request kind, std::size_t bytes);

// The receiver's header that starts to arrive now is read (`reading`), or
// was read: the answer it carries came when it started (what the line's
// writes hold up while it is read to its end is no part of a round trip).
void flight_reading_answer(bool reading);

// A ZACK at `offset` is taken (it moved AckedPos there, or stood at it):
// the round trip of the request it answers and the rate are measured.
// Returns whether it answers a ZCRCQ that had no answer yet: the ZACK of a
// file's last ZCRCQ is no answer to the ZEOF that follows it.
bool flight_acked(int64_t offset);

// A ZRPOS at `offset` is taken while `abandoned` was the offset the stream
// had reached: the requests beyond `offset` may each draw the ZRPOS again.
void flight_repositioned(int64_t offset, int64_t abandoned);

// A ZRPOS at `offset` that repeats the one taken last, sent for a request
// of the stream it abandoned: true (and one repeat fewer is expected) while
// such repeats can still come.  The caller asks only while the receiver has
// acknowledged nothing beyond that offset.
[[nodiscard]] bool repeated_complaint(int64_t offset);

// The stream started at the last ZRPOS has had no answer at all when one
// was due: its start may have been lost, or the receiver's complaint about
// it passed over as a repeat (from a receiver that repeats nothing, or whose
// repeats were lost).  When so, *offset is that ZRPOS's offset, once, and
// no more repeats of it are expected: the caller takes it again.
[[nodiscard]] bool resync_unanswered(int64_t* offset);

// A request that has no answer yet lies beyond AckedPos: a full window
// waits for its answer and needs no empty ZCRCQ of its own.
[[nodiscard]] bool request_outstanding();

// The window and the ZCRCQ spacing, bytes: the measure while the window
// follows the line (WindowFollowsLine), else Txwindow and Txwspac.
[[nodiscard]] uint32_t flight_window();
[[nodiscard]] uint32_t flight_spacing();

// How long a full window may wait for the answer to its newest request
// before the receiver is asked again, milliseconds: twice what that answer
// should take (the round trip and the data before it), and kAnswerSlackMs;
// -1 when nothing is measured yet (the wait is then the line's time-out).
[[nodiscard]] long long answer_due_ms();

// The measure, for the tests: the round trip (ms, -1: none yet) and the
// rate (bytes per second, 0: none yet).
struct FlightMeasure {
  double round_trip_ms;
  double rate;
};
[[nodiscard]] FlightMeasure flight_measure();

// The start values: nothing measured (reset_sender_state).
void reset_flight_state();

}  // namespace sender
