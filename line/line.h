// SPDX-License-Identifier: MIT
// Line primitives: everything above this layer reaches the serial line only
// through these calls.
//
// Output is buffered: send_byte queues (output_room lets a caller queue many
// bytes at once), and the queue is written out at every flush_output, before
// any read that may wait and before any sleep, so nothing sits in the buffer
// while the program waits.  Input is read in blocks and
// handed out a byte at a time, or in runs to a reader that takes many at
// once (input_waiting, input_consume).  No primitive reports a failure; the
// driver prints its "rc from" lines (port.h).
//
// Watching the line: a program that sends for a long time without waiting
// (a stream of data) writes its queue with write_output_watching, which
// stops as soon as the far end has said something and takes that in, so
// that the program sees it before it queues more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/results.h"  // ERROR, TIMEOUT, CARRIER_LOST

constexpr int CAN = 0x18;
constexpr int BS = 0x08;
constexpr int XON = 0x11;
constexpr int XOFF = 0x13;

// Keeps every message off the line.  Start-up calls it once, after the
// options are read and before anything is printed.  In helper mode it takes
// the line off standard input and output (port_take_stdio); otherwise
// standard output and standard error that are the port's own device are
// pointed away from it (port_shield_streams).
void keep_messages_off_line();
// Opens the line: in helper mode the standard input and output handed over
// (Baudrate becomes the rate a terminal line reports, unless BaudrateGiven),
// otherwise the port named by PortDevice, or COM PortNumber
// (/dev/ttyS<N-1>), at Baudrate.  Stores the descriptors in PortHandle
// (reading) and PortOutput (writing: the same but in helper mode).  What the
// line held from before (the bytes of an earlier session) is dropped, but for
// a last request of a block receiver to start (NAK, 'C', 'G'); nothing has
// been written yet, so whatever the far end says in answer to this program
// comes after.  Returns
// OK, or ERROR when the line could not be opened, after the driver's
// "rc from DosOpen" line; report_open_failure then says why.
[[nodiscard]] int open_line();
// After a failed open_line: one line on standard error naming the device
// and the reason in words, with the usual remedy where there is one, for
// instance "gw: cannot open /dev/ttyUSB0: it is in use by another program".
void report_open_failure(const char* progname);
// After a transfer that failed on a lost line (LineLost): one line on
// standard error, "<progname>: the line was lost: its far end closed or
// hung up".
void report_lost_line(const char* progname);
// Writes out pending output, then closes the line (a port: DTR off,
// settings back; helper mode: settings and flags back).
void close_line();
// After a session that ended early, before the line is given back: writes
// out pending output, then reads and drops what still arrives until the line
// has been quiet for line_limits::kInputQuietMs, for kInputDrainMs at most,
// so that what the far end had on its way reaches neither whoever reads the
// line next (a shell) nor the next session.  Input taken in and not handed
// out goes too.
void drain_input();
void drain_input_from_signal();  // the same, async-signal-safe (output queue untouched)
// One byte 0..255, or TIMEOUT after `tenths` tenths of a second (sooner when
// a bound set by bound_reads ends sooner).  0 looks once without waiting; a
// negative value waits as 1.  A byte is returned as soon
// as it arrives.  While an interrupt is pending (InterruptPending), bytes
// already taken in are still handed out, but no wait is made: TIMEOUT.
// Once the line is lost (LineLost), bytes already taken in are handed out,
// then CARRIER_LOST at once, on every later call: a caller that meets it
// must end its exchange, never wait again.  Writes to a lost line (and
// flush_output) drop what is queued at once.
[[nodiscard]] int read_byte(int tenths);
// The next byte 0..255 without handing it out (the next read_byte returns
// it), waiting at most `ms` milliseconds for one to arrive; TIMEOUT, or
// CARRIER_LOST once the line is lost.  As read_byte, no wait while an
// interrupt is pending.
[[nodiscard]] int peek_byte(int ms);
// Bounds every wait of read_byte in wall time until restore_read_bound: none
// waits beyond `ms` milliseconds from now, and once that is past read_byte
// hands out what it has taken in and otherwise returns TIMEOUT after one
// look.  A bound already set that ends earlier stays.  Returns the bound
// that was in force, for restore_read_bound.
[[nodiscard]] long long bound_reads(long long ms);
void restore_read_bound(long long previous);
// A bound set by bound_reads is in force and has passed: a TIMEOUT now is
// the bound's, not the line's.
[[nodiscard]] bool read_bound_passed();
// Queues the low 8 bits of `byte`.
void send_byte(int byte);
// Writes out everything queued.
void flush_output();
// Ten CAN then ten BS, then flush_output.
void send_cancel();
// Flushes, then sleeps `seconds` whole seconds (nothing for 0 or less).
void sleep_seconds(int seconds);
// Sends a NUL-terminated attention string: 0xDE pauses one second (the first
// line_limits::kAttentionPauses of them; the others nothing), 0xDD (a line
// break) sends nothing, every other byte is sent.
void send_attention(const uint8_t* text);

// Room for `size` bytes (at most line_limits::kOutputBuffer) at the end of
// the queue: the queue is written out first when it has less.  The caller fills the room and hands
// the end of what it wrote to output_commit; nothing else may be queued in
// between.
[[nodiscard]] uint8_t* output_room(std::size_t size);
void output_commit(const uint8_t* end);
// Bytes queued and not yet written.
[[nodiscard]] std::size_t output_queued();
// Forgets queued output: an abandoned frame is not completed.  Returns how many bytes were forgotten.
std::size_t discard_output();
// Forgets queued output as discard_output does, and drops what the device
// holds of what was written (port_drop_output: a terminal's queue; a pipe
// or a socket keeps it): output nobody wants any more stops at once.
// Returns how many queued bytes were forgotten.
std::size_t drop_output();
// The same from a signal handler, the device's part alone (the queue is
// abandoned there anyway).  Async-signal-safe.
void drop_output_from_signal();

// Writes the queue out as flush_output does, but stops as soon as the line
// has input while the device makes the writer wait; what is not written
// stays queued, in order.  Then, when no input is waiting, looks once for
// input without waiting, so that what the far end sent is taken in after
// every write.  An interrupt stops it too.
void write_output_watching();

// Input taken in and not yet handed out: their count, and where they are in
// *data (valid until the next read or write of the line).  No system call.
[[nodiscard]] std::size_t input_waiting(const uint8_t** data);
[[nodiscard]] std::size_t input_waiting();
// Hands out `count` of the bytes input_waiting shows, as read_byte would.
void input_consume(std::size_t count);
// Bytes handed out since the line was opened, read_byte's and
// input_consume's together.
[[nodiscard]] uint64_t input_taken();

// Milliseconds on a monotonic clock (no system call on Linux).
[[nodiscard]] long long line_clock_ms();
// An interrupt is pending (InterruptPending): one that is held back while
// routed (diag.h) is let in first.  For work that goes on for long without
// a wait on the line.
[[nodiscard]] bool interrupt_arrived();

// Forgets queued input and output (tests, and a fresh open).
void reset_line_buffers();

// Async-signal-safe forms for the signal handlers.  They write straight to the
// port, bypassing (and abandoning) the output queue.
void send_cancel_from_signal();
void send_attention_from_signal(const uint8_t* text);
