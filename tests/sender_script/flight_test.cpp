// SPDX-License-Identifier: MIT
// What the sender keeps in flight while it streams (sender/zflight.h) and
// the subpacket length that follows the errors (sender/zlength.h), on the
// scripted port's clock: requests and ZACKs at exact times.
#include "line/line.h"
#include "line/port.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zflight.h"
#include "sender/zlength.h"
#include "sender/zmodem_state.h"
#include "tests/sender_script/fixture.h"

namespace {

using sender::Request;

class Flight : public ScriptedSender {
 protected:
  void SetUp() override {
    ScriptedSender::SetUp();
    sender::Streaming = true;
    sender::WindowFollowsLine = true;
    sender::Txwindow = 131072;
    sender::Txwspac = 16384;
    sender::blklen = 1024;
    sender::LongestBlklen = 1024;
    sender::flight_file_start();
  }

  // A request ending at `offset` goes out with `bytes` of data before its
  // end code; `ms` later its ZACK comes and AckedPos moves there.
  void ask_and_ack(int64_t offset, std::size_t bytes, long long ms) {
    sender::SendPos = offset;
    sender::flight_requested(offset, Request::Zcrcq, bytes);
    port_sleep_ms(ms);
    sender::AckedPos = offset;
    (void)sender::flight_acked(offset);
  }

  // A line of about 10 bytes a millisecond with 40 ms of its own each way
  // round: a request every 1024 bytes, written as the line takes them (102
  // ms apart), each answered 142 ms after it went (the 102 ms its subpacket
  // takes, and the 40).
  void measure_the_line() {
    sender::SendPos = 1024;
    sender::flight_requested(1024, Request::Zcrcq, 1024);
    port_sleep_ms(102);
    for (int64_t offset = 2048; offset <= 8192; offset += 1024) {
      sender::SendPos = offset;
      sender::flight_requested(offset, Request::Zcrcq, 1024);
      port_sleep_ms(40);
      sender::AckedPos = offset - 1024;
      (void)sender::flight_acked(offset - 1024);
      port_sleep_ms(62);
    }
  }
};

// Without streaming, and with -w, the window and spacing are the ones set;
// streaming before the line is measured, Txwindow, or kFirstWindowMs of a
// rate that is known.
TEST_F(Flight, WindowBeforeTheLineIsMeasured) {
  struct Case {
    const char* name;
    bool follows;
    bool helper;
    bool rate_given;
    uint32_t rate;
    uint32_t window;
    uint32_t spacing;
  } cases[] = {
      {"-w", false, true, false, 2400, 131072, 16384},
      {"helper mode, the rate unknown", true, true, false, 2400, 131072, sender_limits::kFirstSpacing},
      {"-B 115200: the least first window", true, true, true, 115200, sender_limits::kSmallestFirstWindow,
       sender_limits::kFirstSpacing},
      {"a port of 3 Mbit/s", true, false, false, 3000000, 90000, sender_limits::kFirstSpacing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender::WindowFollowsLine = c.follows;
    HelperMode = c.helper;
    BaudrateGiven = c.rate_given;
    Baudrate = c.rate;
    EXPECT_EQ(sender::flight_window(), c.window);
    EXPECT_EQ(sender::flight_spacing(), c.spacing);
    EXPECT_EQ(sender::answer_due_ms(), -1);
  }
}

// Measured: the round trip is the lowest trip less what its write sent
// before the request's end code at the rate, the rate the highest of the
// measures over several ZACKs; the window holds the round trip's bytes and an
// eighth more, the spacing (a subpacket, or 10 ms of the line) and 5 ms of
// the line.
TEST_F(Flight, WindowFollowsTheMeasure) {
  measure_the_line();
  sender::FlightMeasure m = sender::flight_measure();
  EXPECT_NEAR(m.rate, 10039, 20);                          // 1024 bytes every 102 ms
  EXPECT_NEAR(m.round_trip_ms, 142 - 1024 / 10.039, 0.5);  // the 40 ms
  const double rate = m.rate / 1000;
  EXPECT_EQ(sender::flight_spacing(), 1024u);
  EXPECT_EQ(sender::flight_window(), static_cast<uint32_t>(rate * m.round_trip_ms * 1.125 + 1024 + rate * 5));
  // Twice what the answer to the data in flight takes, and the slack.
  sender::SendPos = sender::AckedPos + 2048;
  EXPECT_EQ(sender::answer_due_ms(),
            2 * static_cast<long long>(m.round_trip_ms + 2048 / rate) + sender_limits::kAnswerSlackMs);
  // A faster line is asked every 10 ms of it, and -w holds its own.
  for (int64_t offset = 9216; offset <= 9216 + 64 * 4096; offset += 4096) ask_and_ack(offset, 4096, 10);
  EXPECT_EQ(sender::flight_spacing(), 4096u);
  sender::WindowFollowsLine = false;
  EXPECT_EQ(sender::flight_window(), 131072u);
  EXPECT_EQ(sender::flight_spacing(), 16384u);
}

// A window that held the line back measures a low rate (here each request
// waits for the answer to the one before: 1024 bytes every 142 ms, the
// whole line at 10 bytes a millisecond and its 40 ms).  The line's round
// trip stays the 40 ms it showed: at the low rate what each write sent
// first would take up its whole trip, a round trip of nothing, and the
// window would stay a spacing for the rest of the session.
TEST_F(Flight, ALowRateLeavesTheRoundTrip) {
  measure_the_line();
  for (int64_t offset = 9216; offset <= 9216 + 60 * 1024; offset += 1024) ask_and_ack(offset, 1024, 142);
  sender::FlightMeasure m = sender::flight_measure();
  EXPECT_NEAR(m.rate, 1024 / 0.142, 20);
  EXPECT_NEAR(m.round_trip_ms, 142 - 1024 / 10.039, 0.5);
  EXPECT_GT(sender::flight_window(), static_cast<uint32_t>(m.rate / 1000 * 40));
}

// A ZACK at the offset of a request of a stream given up may answer that
// request: it measures no round trip.  A request asked again keeps the first
// one's time.
TEST_F(Flight, DoubtfulTripsMeasureNothing) {
  measure_the_line();
  const double before = sender::flight_measure().round_trip_ms;
  sender::SendPos = 10240;
  sender::flight_requested(9216, Request::Zcrcq, 1024);
  sender::flight_requested(10240, Request::Zcrcq, 1024);
  sender::flight_repositioned(8192, 10240);
  sender::SendPos = 9216;
  sender::flight_requested(9216, Request::Zcrcq, 1024);
  sender::AckedPos = 9216;
  (void)sender::flight_acked(9216);  // at once: the old request's answer
  EXPECT_DOUBLE_EQ(sender::flight_measure().round_trip_ms, before);
  sender::flight_requested(10240, Request::Zcrcq, 1024);
  port_sleep_ms(300);
  sender::flight_requested(10240, Request::Zcrcq, 0);  // asked again, 300 ms on
  sender::AckedPos = 10240;
  EXPECT_TRUE(sender::flight_acked(10240));
  EXPECT_DOUBLE_EQ(sender::flight_measure().round_trip_ms, before) << "300 ms, not 0";
}

// After a ZRPOS: a repeat of it before anything of the new stream could
// have been answered, or one of as many as the abandoned stream had
// requests beyond its offset while that stream can still drain, is passed
// over; one more is a new complaint.  With nothing acknowledged since, the
// caller may take the ZRPOS again once: no answer came.
TEST_F(Flight, RepeatsOfAZrpos) {
  measure_the_line();
  for (int64_t offset = 9216; offset <= 12288; offset += 1024) {
    sender::SendPos = offset;
    sender::flight_requested(offset, Request::Zcrcq, 1024);
  }
  sender::flight_repositioned(8192, 12288);  // four requests beyond 8192
  sender::AckedPos = sender::SendPos = 8192;
  EXPECT_TRUE(sender::repeated_complaint(8192)) << "nothing of the new stream went yet";
  sender::SendPos = 9216;
  sender::flight_requested(9216, Request::Zcrcq, 1024);
  EXPECT_TRUE(sender::repeated_complaint(8192)) << "its first answer cannot have come yet";
  EXPECT_FALSE(sender::repeated_complaint(4096)) << "another offset";
  port_sleep_ms(150);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(sender::repeated_complaint(8192)) << i;
  EXPECT_FALSE(sender::repeated_complaint(8192)) << "one more";
  int64_t offset = 0;
  EXPECT_TRUE(sender::resync_unanswered(&offset)) << "nothing acknowledged since";
  EXPECT_EQ(offset, 8192);
  EXPECT_FALSE(sender::resync_unanswered(&offset)) << "taken once";
  EXPECT_FALSE(sender::repeated_complaint(8192)) << "no repeats expected then";
  // The abandoned stream drains within its bytes at the rate and two round
  // trips: later, no repeat is expected.
  sender::flight_repositioned(8192, 12288);
  sender::flight_requested(9216, Request::Zcrcq, 1024);
  port_sleep_ms(2000);
  EXPECT_FALSE(sender::repeated_complaint(8192));
}

// The subpacket length while streaming: two errors in a row, each less than
// blklen / 8 subpackets after the one before, halve it; a clean stretch of
// 2 x blklen subpackets doubles it again, up to the session's length.
// Without streaming nothing changes it here.
TEST_F(Flight, SubpacketLengthFollowsTheErrors) {
  sender::length_file_start(0);
  EXPECT_FALSE(sender::length_after_error(10000)) << "one error";
  EXPECT_TRUE(sender::length_after_error(20000)) << "the second soon after";
  EXPECT_EQ(sender::blklen, 512);
  EXPECT_FALSE(sender::length_after_error(20000 + 32768)) << "32 KiB on: not soon at 512";
  EXPECT_FALSE(sender::length_after_error(20000 + 2 * 32768));
  EXPECT_FALSE(sender::length_after_progress(20000 + 2 * 32768 + 2 * 512 * 512 - 1));
  EXPECT_TRUE(sender::length_after_progress(20000 + 2 * 32768 + 2 * 512 * 512));
  EXPECT_EQ(sender::blklen, 1024);
  EXPECT_FALSE(sender::length_after_progress(100000000)) << "never above the session's length";
  for (int i = 0; i < 40; ++i) (void)sender::length_after_error(100000000 + i);
  EXPECT_EQ(sender::blklen, sender_limits::kSmallestBlklen);
  sender::Streaming = false;
  sender::blklen = 1024;
  sender::length_file_start(0);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(sender::length_after_error(i));
  EXPECT_EQ(sender::blklen, 1024);
}

}  // namespace
