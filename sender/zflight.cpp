// SPDX-License-Identifier: MIT
#include "sender/zflight.h"

#include <climits>
#include <cstddef>

#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

using sender_limits::kRateSamples;
using sender_limits::kRequests;
using sender_limits::kTripSamples;

// A request that went out.
struct Sent {
  int64_t end;        // offset after its data
  long long at;       // when it was written
  std::size_t bytes;  // written before its end code in that write
  Request kind;
  bool answered;  // a ZACK at or beyond `end` came
};

// A ring of the last `N` values: `count` of them, the newest at next - 1.
template <typename T, std::size_t N>
struct Ring {
  T items[N];
  std::size_t next = 0;
  std::size_t count = 0;
  void push(const T& v) {
    items[next] = v;
    next = (next + 1) % N;
    if (count < N) ++count;
  }
  // The i-th newest, 0 the newest.
  T& back(std::size_t i) { return items[(next + N - 1 - i) % N]; }
  void clear() { next = count = 0; }
};

// An acknowledgement of this stream: the offset and when it came.
struct Ack {
  int64_t offset;
  long long at;
};

// A round trip measured: from the write to the ZACK, and what the write
// sent before the request's end code.
struct Trip {
  long long ms;
  std::size_t bytes;
  long long at;  // when it ended
};

Ring<Sent, kRequests> Requests;      // of this stream: since the file's start or the last ZRPOS
Ack RateFrom = {-1, 0};              // where the rate measure under way started; offset -1: none
std::size_t RateAcks = 0;            // acknowledgements since it started
Ring<double, kRateSamples> Rates;    // bytes per millisecond, each over several acknowledgements
double PeakRate = 0;                 // the highest of them in the session, bytes per millisecond
Ring<Trip, kTripSamples> Trips;      // the latest round trips
Ring<int64_t, kRequests> Ghosts;     // ends of requests of abandoned streams
Trip Lowest = {-1, 0, 0};            // the one of the lowest round trip, kRoundTripLifeMs at most ago
long long SeenAt = -1;               // when the answer being read started to arrive; -1: not noted
int RepeatsLeft = 0;                 // repeats of the last ZRPOS still expected
int64_t RepositionedAt = -1;         // its offset
long long RepeatsUntil = LLONG_MAX;  // no repeat can come after this time

double rate_per_ms() {
  double best = 0;
  for (std::size_t i = 0; i < Rates.count; ++i) best = Rates.back(i) > best ? Rates.back(i) : best;
  return best;
}

bool measured() { return Lowest.ms >= 0 && Rates.count > 0; }

// A trip less what its write had to send first, at the rate: the line's
// own round trip.  What the write sent first is taken at the highest rate
// the line showed in the session: a window too small for the line measures
// a low rate, and at that rate the bytes ahead would take up the whole trip,
// a round trip of nothing, a window of a spacing, and a rate that stays low.
double line_trip(const Trip& t, double rate) {
  if (PeakRate > rate) rate = PeakRate;
  double ms = static_cast<double>(t.ms) - static_cast<double>(t.bytes) / rate;
  return ms > 0 ? ms : 0;
}

bool lowest_current() { return Lowest.ms >= 0 && line_clock_ms() - Lowest.at <= sender_limits::kRoundTripLifeMs; }

// The round trip, ms: the lowest seen, lately (a line's path may change in a
// long session: the lowest is then that of the latest ones).
double round_trip_ms() {
  const double rate = rate_per_ms();
  double best = lowest_current() || Trips.count == 0 ? line_trip(Lowest, rate) : line_trip(Trips.back(0), rate);
  for (std::size_t i = 0; i < Trips.count; ++i) {
    double ms = line_trip(Trips.back(i), rate);
    if (ms < best) best = ms;
  }
  return best;
}

void note_trip(long long ms, std::size_t bytes) {
  Trip t = {ms, bytes, line_clock_ms()};
  Trips.push(t);
  if (!lowest_current()) {
    Lowest = t;
  } else if (Rates.count > 0) {
    if (line_trip(t, rate_per_ms()) < line_trip(Lowest, rate_per_ms())) Lowest = t;
  } else if (ms < Lowest.ms) {
    Lowest = t;
  }
}

uint32_t clamp(double v, uint32_t low, uint32_t high) {
  if (high < low) high = low;
  if (v < low) return low;
  if (v > high) return high;
  return static_cast<uint32_t>(v);
}

uint32_t measured_spacing() {
  const uint32_t subpacket = static_cast<uint32_t>(blklen);
  return clamp(rate_per_ms() * sender_limits::kAckSpacingMs, subpacket, frame_limits::kStreamSpacing);
}

// The window before the line is measured: Txwindow, or kFirstWindowMs of
// the line when its rate is known (-B, or a port opened here).
uint32_t first_window() {
  bool rate_known = BaudrateGiven || !HelperMode;
  if (!rate_known) return Txwindow;
  double bytes_per_ms = static_cast<double>(Baudrate) / frame_limits::kBitsPerCharacter / 1000;
  return clamp(bytes_per_ms * sender_limits::kFirstWindowMs, sender_limits::kSmallestFirstWindow, Txwindow);
}

// A new acknowledgement of this stream, further than the ones before: a
// measure of the rate ends with it once it spans kRateAcks of them and
// kRateSpanMs (acknowledgements that come in bursts, read at one moment, say
// nothing of the rate among themselves), and the next starts there.
void note_rate(int64_t offset, long long now) {
  if (RateFrom.offset >= 0 && offset <= RateFrom.offset) return;
  if (RateFrom.offset < 0) {
    RateFrom = {offset, now};
    RateAcks = 1;
    return;
  }
  const long long span = now - RateFrom.at;
  if (++RateAcks < sender_limits::kRateAcks || span < sender_limits::kRateSpanMs) return;
  Rates.push(static_cast<double>(offset - RateFrom.offset) / static_cast<double>(span));
  if (Rates.back(0) > PeakRate) PeakRate = Rates.back(0);
  log_verbose("flight: %.0f bytes/s, round trip %.1f ms", Rates.back(0) * 1000, round_trip_ms());
  RateFrom = {offset, now};
  RateAcks = 1;
}

// A request of an abandoned stream ended at `offset`: a ZACK there may be
// its answer, come late.
bool ghost(int64_t offset) {
  for (std::size_t i = 0; i < Ghosts.count; ++i) {
    if (Ghosts.back(i) == offset) return true;
  }
  return false;
}

// No answer to the stream that started at the last ZRPOS can come before
// its first request has crossed the line and its answer has come back.
bool before_first_answer() {
  if (Requests.count == 0) return true;
  const Sent& first = Requests.back(Requests.count - 1);
  if (!measured()) return line_clock_ms() <= first.at;
  double earliest = static_cast<double>(first.at) + round_trip_ms() + static_cast<double>(first.bytes) / rate_per_ms();
  return static_cast<double>(line_clock_ms()) < earliest;
}

}  // namespace

void flight_file_start() {
  Ghosts.clear();
  Requests.clear();
  RateFrom = {-1, 0};
  RepeatsLeft = 0;
  RepositionedAt = -1;
  SeenAt = -1;
}

void flight_requested(int64_t offset, Request kind, std::size_t bytes) {
  // A request asked again at the same offset (the receiver did not answer
  // in time) keeps the first one's time: the answer that comes may be the
  // first one's, and no round trip is shorter than it shows then.
  if (Requests.count > 0) {
    const Sent& last = Requests.back(0);
    if (last.end == offset && last.kind == kind && !last.answered) return;
  }
  Requests.push({offset, line_clock_ms(), bytes, kind, false});
}

void flight_reading_answer(bool reading) { SeenAt = reading ? line_clock_ms() : -1; }

bool flight_acked(int64_t offset) {
  const long long now = SeenAt >= 0 ? SeenAt : line_clock_ms();
  bool answers_zcrcq = false;
  for (std::size_t i = 0; i < Requests.count; ++i) {
    Sent& r = Requests.back(i);
    if (r.answered || r.end > offset || r.kind == Request::Zeof) continue;
    if (r.end == offset) {
      if (!ghost(offset)) note_trip(now - r.at, r.bytes);
      answers_zcrcq = r.kind == Request::Zcrcq;
    }
    r.answered = true;  // a ZACK covers every request before it
  }
  note_rate(offset, now);
  return answers_zcrcq;
}

void flight_repositioned(int64_t offset, int64_t abandoned) {
  // Each request beyond `offset` may draw the ZRPOS again: the one of the
  // damaged subpacket too, when the damage showed before its end.  Their
  // ZACKs, should one come late, measure no round trip.
  RepeatsLeft = 0;
  for (std::size_t i = 0; i < Requests.count; ++i) {
    const Sent& r = Requests.back(i);
    if (r.end <= offset) continue;
    ++RepeatsLeft;
    Ghosts.push(r.end);
  }
  RepositionedAt = offset;
  // What was written of the abandoned stream drains at the rate, and the
  // last repeat follows it back.  Unmeasured, the receiver's own time-outs
  // (a second at the least) bound it: a ZRPOS that comes after one asks
  // again, whatever was abandoned.
  double drain = sender_limits::kUnmeasuredRepeatsMs;
  if (measured()) drain = static_cast<double>(abandoned - offset) / rate_per_ms() + 2 * round_trip_ms();
  RepeatsUntil = line_clock_ms() + static_cast<long long>(drain) + sender_limits::kAnswerSlackMs;
  Requests.clear();
  RateFrom = {-1, 0};
}

bool repeated_complaint(int64_t offset) {
  if (offset != RepositionedAt) return false;
  if (!before_first_answer()) {
    if (RepeatsLeft == 0) return false;
    if (line_clock_ms() > RepeatsUntil) {
      RepeatsLeft = 0;
      return false;
    }
    --RepeatsLeft;
  }
  return true;
}

bool resync_unanswered(int64_t* offset) {
  if (RepositionedAt < 0 || AckedPos != RepositionedAt) return false;
  *offset = RepositionedAt;
  RepositionedAt = -1;
  RepeatsLeft = 0;
  return true;
}

bool request_outstanding() {
  for (std::size_t i = 0; i < Requests.count; ++i) {
    const Sent& r = Requests.back(i);
    if (r.end <= AckedPos) return false;
    if (!r.answered && r.kind != Request::Zeof) return true;
  }
  return false;
}

uint32_t flight_window() {
  if (!WindowFollowsLine) return Txwindow;
  if (!measured()) return first_window();
  const double rate = rate_per_ms();
  const uint32_t spacing = measured_spacing();
  const double round_trip = rate * round_trip_ms() * sender_limits::kRoundTripGain;
  return clamp(round_trip + spacing + rate * sender_limits::kJitterMs, spacing, Txwindow);
}

uint32_t flight_spacing() {
  if (!WindowFollowsLine) return static_cast<uint32_t>(Txwspac);
  return measured() ? measured_spacing() : sender_limits::kFirstSpacing;
}

long long answer_due_ms() {
  if (!WindowFollowsLine || !measured()) return -1;
  double ahead = static_cast<double>(SendPos - AckedPos) / rate_per_ms();
  return 2 * static_cast<long long>(round_trip_ms() + ahead) + sender_limits::kAnswerSlackMs;
}

FlightMeasure flight_measure() {
  if (!measured()) return {Lowest.ms >= 0 ? static_cast<double>(Lowest.ms) : -1, rate_per_ms() * 1000};
  return {round_trip_ms(), rate_per_ms() * 1000};
}

void reset_flight_state() {
  flight_file_start();
  Rates.clear();
  PeakRate = 0;
  Trips.clear();
  Lowest = {-1, 0, 0};
  RepeatsUntil = LLONG_MAX;
}

}  // namespace sender
