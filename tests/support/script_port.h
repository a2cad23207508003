// SPDX-License-Identifier: MIT
// A port driver over a script held in memory, in place of the termios one,
// for the fuzz targets and for the tests where the cut between two reads must
// be exact.  Each read hands out the next piece of the script, `chunk` bytes
// at most.  Once the script is used up every read reports nothing at once, so
// the line layer returns TIMEOUT without waiting.  Output is collected.
//
// Time passes only in the waits that reads ask for, and in sleeps, which are
// recorded, not slept: port_clock_ms() advances by the part of a pause a
// read waits out, by the whole wait of a read that gets nothing, and by
// each sleep.  A pause in the script
// keeps the line quiet for that long before the byte it stands at: a read
// whose wait is shorter reports nothing and the pause is that much shorter;
// no read hands out bytes across a pause.  A pause of 0 is a plain cut.
#pragma once

#include <cstddef>
#include <cstdint>

// Replaces the script (not copied: it must outlive its use) and forgets the
// pauses and the recorded waits; the line layer's input block is emptied
// too.  A chunk of 0 counts as 1.
void set_port_script(const uint8_t* data, std::size_t size, std::size_t chunk);
// Adds a pause of `ms` milliseconds before the script's byte at `at`; pauses
// are added in order of `at` (at most kPauseLimit of them).
constexpr std::size_t kPauseLimit = 64;
void add_port_script_pause(std::size_t at, int ms);
// The script's bytes from `at` on are held back (reads find the line quiet
// there) until the line layer has written `output` bytes in all since the
// script was set: a far end that answers what it has seen.  Holds are added
// in order of `at` (at most kHoldLimit); setting the script ends them.
constexpr std::size_t kHoldLimit = 16;
void hold_port_script(std::size_t at, std::size_t output);
// A watched write (port_write_watching) hands the device `bytes` at a time
// and stops when the script has input for a read then; 0 (the start value
// of each script): everything at once.
void set_port_write_room(std::size_t bytes);
// The size of each write since the script was set (the first kWriteLimit).
constexpr std::size_t kWriteLimit = 1024;
const std::size_t* port_write_sizes(std::size_t* count);
// Bytes of the script not yet handed to the line layer.
std::size_t port_script_left();

// The wait of each read since the script was set, in milliseconds; *count is
// the number of reads (only the first kWaitLimit waits are kept).
constexpr std::size_t kWaitLimit = 256;
const int* port_read_waits(std::size_t* count);

// What the line layer has written since the last clear (at most kOutputLimit
// bytes are kept; *overflow tells whether more came).
constexpr std::size_t kOutputLimit = 1 << 18;
const uint8_t* port_output(std::size_t* size, bool* overflow);
void clear_port_output();

// Each time the device's output was dropped (port_drop_output) since the
// output was last cleared: how many bytes had been written before it (at
// most kDropLimit are kept; *count is the number of drops).
constexpr std::size_t kDropLimit = 64;
const std::size_t* port_output_drops(std::size_t* count);

// The sleeps asked for since the output was last cleared: each with the
// number of output bytes written before it (at most kSleepLimit are kept).
struct PortSleep {
  std::size_t at;
  long long ms;
};
constexpr std::size_t kSleepLimit = 64;
const PortSleep* port_sleeps(std::size_t* count);
