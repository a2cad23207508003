// SPDX-License-Identifier: MIT
// Result codes.  Every operation that can fail returns an int that is one of
// these, a frame type (frame/vocabulary.h: ZSKIP, ZCOMPL, ZFILE, ... are
// results of the session code too), or, for the readers, a byte 0..255.
// Callers switch on the named value; result_name() gives each its printed
// name.  A value with any bit above bit 7 set is never a byte.
#pragma once

constexpr int OK = 0;               // done; also "ready" for the waits that report it
constexpr int ERROR = -1;           // failed (frame layer: bad CRC, escape, garbage, over-long)
constexpr int TIMEOUT = -2;         // nothing arrived in time
constexpr int CARRIER_LOST = -3;    // never produced by this line layer; passed up where met
constexpr int REFUSED = -4;         // restricted mode refused a name: the program ends with 127
constexpr int INTERRUPTED = -5;     // an interrupt ended the wait: the program acts on it
constexpr int RESUMABLE = -6;       // an earlier copy of the file may be continued
constexpr int BLOCK_EOT = -10;      // block reception: the sender sent EOT
constexpr int BAD_BLOCK = -100;     // block reception: a damaged block, already reported
constexpr int NO_RECEIVER = 1;      // the wait for a block receiver timed out or was cancelled
constexpr int NO_ZMODEM = 0;        // the handshake met no ZMODEM sender: fall back to YMODEM

// "OK", "ERROR", "TIMEOUT", "Carrier Lost", "REFUSED", "INTERRUPTED",
// "RESUMABLE", "BLOCK_EOT", "BAD_BLOCK"
// for the values above that are below 1, or nullptr (frame types have their
// names in frame/vocabulary.h).
const char* result_name(int result);
