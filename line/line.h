// SPDX-License-Identifier: MIT
// Line primitives: everything above this layer reaches the serial line only
// through these calls.
//
// Output is buffered: send_byte queues, and the queue is written out at every
// flush_output, before any read that may wait and before any sleep, so nothing
// sits in the buffer while the program waits.  Input is read in blocks and
// handed out a byte at a time.  No primitive reports a failure; the driver
// prints its "rc from" lines (port.h).
#pragma once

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
// (reading) and PortOutput (writing: the same but in helper mode).  Returns
// OK, or ERROR when the line could not be opened, after the driver's
// "rc from DosOpen" line; report_open_failure then says why.
[[nodiscard]] int open_line();
// After a failed open_line: one line on standard error naming the device
// and the reason in words, with the usual remedy where there is one, for
// instance "gw: cannot open /dev/ttyUSB0: it is in use by another program".
void report_open_failure(const char* progname);
// Writes out pending output, then closes the line (a port: DTR off,
// settings back; helper mode: settings and flags back).
void close_line();
// One byte 0..255, or TIMEOUT after `tenths` tenths of a second (sooner when
// a bound set by bound_reads ends sooner).  0 looks once without waiting; a
// negative value waits as 1.  A byte is returned as soon
// as it arrives.  While an interrupt is pending (InterruptPending), bytes
// already taken in are still handed out, but no wait is made: TIMEOUT.
[[nodiscard]] int read_byte(int tenths);
// Bounds every wait of read_byte in wall time until restore_read_bound: none
// waits beyond `ms` milliseconds from now, and once that is past read_byte
// hands out what it has taken in and otherwise returns TIMEOUT after one
// look.  A bound already set that ends earlier stays.  Returns the bound
// that was in force, for restore_read_bound.
[[nodiscard]] long long bound_reads(long long ms);
void restore_read_bound(long long previous);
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

// Forgets queued output: an abandoned frame is not completed.
void discard_output();
// Forgets queued input and output (tests, and a fresh open).
void reset_line_buffers();

// Async-signal-safe forms for the signal handlers.  They write straight to the
// port, bypassing (and abandoning) the output queue.
void send_cancel_from_signal();
void send_attention_from_signal(const uint8_t* text);
