// Serial port driver: the only code that talks to the port device.
//
// Principles of operation.  No operation returns a failure to its caller and
// none ends the program.  A failed system call prints one line
// "rc from <call> is <errno>\n" on standard output at once; outside the read
// path the first failure of the run is also kept in PortError, and once a
// failure is recorded the open sequence configures nothing further.
//
// The device is opened non-blocking (a port without carrier would otherwise
// block the open), must be a terminal device, and is held exclusively
// (flock plus TIOCEXCL).  The line is set raw: 8 data bits, no parity, one
// stop bit, no flow control by the system, every byte value carried unchanged.
// The settings found at open are put back, and the exclusive hold released,
// by port_close and, on any other exit path, by the handler port_open
// registers with atexit and by port_restore_from_signal.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens and configures `device`; on success stores the descriptor in *handle.
// On failure *handle is left as it was (invalid before any open).
void port_open(int* handle, const char* device, uint32_t bit_rate);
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
// Bounded drain of pending output, original settings back, DTR off, close.
void port_close(int handle);
// Records the first failure of the run in PortError.
void port_report_error(const char* format, ...);

// For signal handlers: async-signal-safe write of `size` bytes (best effort),
// and the restore of the line's original settings after a bounded drain.
void port_write_from_signal(int handle, const uint8_t* buffer, std::size_t size);
void port_restore_from_signal();
// Sleeps `ms` milliseconds (nothing for 0 or less), resumed after a signal.
// Async-signal-safe.
void port_sleep_ms(long long ms);

// Number of configuration calls (settings, modem lines) made so far; lets a
// test see that a failed open configured nothing.
int port_configuration_calls();
