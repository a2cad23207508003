// SPDX-License-Identifier: MIT
// Serial port driver: the only code that talks to the port device.
//
// Principles of operation.  No operation ends the program, and only the opens
// return a failure (its errno, for the start-up code's plain message).  A
// failed system call prints one line "rc from <call> is <errno>\n" on
// standard output at once; outside the read path the first failure of the
// run is also kept in PortError, and once a failure is recorded the open
// sequence configures nothing further.
//
// The device is opened non-blocking (a port without carrier would otherwise
// block the open), must be a terminal device, and is held exclusively
// (flock plus TIOCEXCL).  The line is set raw: 8 data bits, no parity, one
// stop bit, no flow control by the system, every byte value carried unchanged.
// The settings found at open are put back, and the exclusive hold released,
// by port_close and, on any other exit path, by the handler port_open
// registers with atexit and by port_restore_from_signal.
//
// Helper mode (-P -): a terminal program that holds the port hands it over
// as standard input and standard output.  Nothing is opened or locked then:
// the line is read from a duplicate of standard input and written to a
// duplicate of standard output (the same open files).  Both are made
// non-blocking, and a terminal among them raw (no echo, no line editing, no
// XON/XOFF, no byte translated) with its bit rate, character frame and
// hardware flow control left as they are; a pipe or a socket is used as it
// is.  The descriptor flags and the terminal settings found are put back
// like the device's.  Modem lines are never touched.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens and configures `device`; on success stores the descriptor in *handle
// and returns 0.  On failure *handle is left as it was (invalid before any
// open) and the errno of the failed step is returned: EBUSY or EWOULDBLOCK
// when another program holds the device, ENOTTY when it is no terminal.
int port_open(int* handle, const char* device, uint32_t bit_rate);
// Each setting call prints "rc from DosDevIoCtl is %lu\n" and records the
// failure when it fails.
void port_set_bit_rate(int handle, uint32_t bit_rate);
void port_set_line_control(int handle, int parity, int data_bits, int stop_bits);
void port_raise_dtr(int handle);  // no-op on a device without modem lines
void port_drop_dtr(int handle);

// Waits at most timeout_ms (0: one look) for input and reads what is waiting,
// at most `size` bytes.  Returns the count read, 0 when nothing came.
// Failures print their line and count as nothing received.
std::size_t port_read(int handle, uint8_t* buffer, std::size_t size, int timeout_ms);
// Writes all `size` bytes, waiting for the device as needed.  A failure
// prints "rc from DosWrite is %lu\n", records it, and loses the rest.
void port_write(int handle, const uint8_t* buffer, std::size_t size);
// The same, but a wait for the device ends the write as soon as `input` (a
// descriptor of the line to read from) has something to read.  Returns the
// count written: `size`, or fewer when input arrived (or an interrupt is
// pending, or after a failure, which is reported as port_write reports it).
std::size_t port_write_watching(int handle, const uint8_t* buffer, std::size_t size, int input);
// Bounded drain of pending output, original settings back, DTR off, close.
void port_close(int handle);

// Reads and drops what arrives on `handle` until it has been quiet for
// `quiet_ms`, or `limit_ms` have passed in all, or the line is lost.
// Async-signal-safe.
void port_drain_input(int handle, int quiet_ms, int limit_ms);

// Helper mode, step 1, before anything is printed: moves the line off
// standard input and standard output onto descriptors of its own (not
// inherited by commands the program runs), then points standard input at
// the null device and standard output at standard error, so that nothing the
// program or a command it runs writes on standard output reaches the line.
// Standard error that is the line too (the same terminal, pipe or socket)
// is pointed at the null device first.  Returns 0, or EBADF when standard
// input or output is not open.  Later calls return the first call's result.
int port_take_stdio();
// Helper mode, step 2: configures the taken descriptors as the line (see
// above) and stores them in *input and *output; *rate is the bit rate a
// terminal line reports, 0 for a pipe or a socket.  Returns 0, or the errno
// of the failure after "rc from DosOpen is %lu\n" (recorded in PortError).
int port_open_stdio(int* input, int* output, uint32_t* rate);
// Helper mode: bounded drain, settings and flags back, both descriptors
// closed.  The terminal program keeps the line.
void port_close_stdio(int input, int output);
// Device mode, before anything is printed: when standard error is the
// device `device` names, it is pointed at the null device; when standard
// output is, at standard error (a login on the port's own terminal).
void port_shield_streams(const char* device);
// Standard error is a terminal.
[[nodiscard]] bool port_stderr_is_terminal();
// The columns of the terminal standard error is, as it says now (a window
// may have been resized since the last call); 0 when it is no terminal or
// does not know its size.
[[nodiscard]] int port_stderr_columns();
// Records the first failure of the run in PortError.
void port_report_error(const char* format, ...);

// Drops what the device holds of the output written to `handle` and not yet
// sent: a terminal's output queue (tcflush), which on a serial port is what
// the UART has still to send, and on a pseudo-terminal what its master's
// side has not taken in yet (what that side took in, up to 4 KiB, stays for
// its reader).  A pipe or a socket keeps what it holds: nothing is done
// there.  No failure is reported.  Async-signal-safe.
void port_drop_output(int handle);
// For signal handlers: async-signal-safe write of `size` bytes (best effort),
// and the restore of the line's original settings (and, in helper mode, the
// descriptor flags) after a bounded drain.
void port_write_from_signal(int handle, const uint8_t* buffer, std::size_t size);
void port_restore_from_signal();
// Sleeps `ms` milliseconds (nothing for 0 or less), resumed after a signal.
// Async-signal-safe.
void port_sleep_ms(long long ms);
// The interrupt signal routed to a handler (true) or not (false).  While it
// is routed the signal is held back everywhere but inside the port's waits,
// which let it in: it ends a wait at once, and the held mask is set here
// once rather than around every wait.  Async-signal-safe.
void port_route_interrupt(bool routed);
// Lets an interrupt that is held back in (its handler runs now), for work
// that goes on without waiting on the line.
void port_let_interrupt_in();
// Milliseconds on a monotonic clock.
// Milliseconds from a fixed point in the past, never going back: the clock
// the line layer bounds its waits by (a driver without real time keeps its
// own, advanced by the waits it is asked for).
long long port_clock_ms();

// Number of configuration calls (settings, modem lines) made so far; lets a
// test see that a failed open configured nothing.
int port_configuration_calls();
