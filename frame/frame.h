// SPDX-License-Identifier: MIT
// The frame layer's operations: CRCs, escaping, headers, data subpackets.
// All reads return a byte 0..255, a frame type, or a negative / event value
// (vocabulary.h).  State lives in frame/state.h.
//
// The short names of the protocol primitives:
//   zshhdr   send a hex header              zsbhdr   send a binary header
//   zgethdr  get the next header            zgethex  get a byte sent as two hex digits
//   zputhex  put a byte as two hex digits
//   zsdata   send a data subpacket          zrdata   read a data subpacket
//   zrdat32  read a data subpacket with CRC-32 (zrdata hands over to it)
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/state.h"
#include "frame/vocabulary.h"

// One CRC step, table driven: CRC-16/XMODEM and CRC-32 (reflected, as in
// ZMODEM: callers start at 0xFFFFFFFF and send the complement).
uint16_t update_crc16(uint16_t crc, uint8_t byte);
uint32_t update_crc32(uint32_t crc, uint8_t byte);
// update_crc32 over `size` bytes, the same result, eight bytes at a time:
// for the CRC of whole subpackets and files.
uint32_t update_crc32_run(uint32_t crc, const uint8_t* data, std::size_t size);
// update_crc16 over `size` bytes, the same result.
uint16_t update_crc16_run(uint16_t crc, const uint8_t* data, std::size_t size);

// Escaping codec.  Every read waits at most ReadTimeout tenths per character.
void send_escaped(int value);      // low 8 bits, ZDLE-escaped as needed; updates PrevSentByte
[[nodiscard]] int read_escaped();  // byte, GOT_ZCRCE..GOT_ZCRCW, GOT_CAN, ERROR or TIMEOUT
// `size` bytes as send_escaped would send them one by one, written to `out`
// (room for 2 * size bytes) in place of the line; PrevSentByte follows along.
// Returns the end of what was written.
uint8_t* escape_run(uint8_t* out, const uint8_t* data, std::size_t size);
// How many of the `size` bytes at `data` read_escaped would hand out one by
// one as they are, with no escape, flow control or (escaping) control
// character among them: a run that can be taken whole.
[[nodiscard]] std::size_t plain_run(const uint8_t* data, std::size_t size);

// Header transmission.  Hex headers clear OutCrc32, binary headers set it to
// SendCrc32; every header but a binary ZDATA (and zshhdr_queued) is flushed
// to the line.
void zshhdr(int type, const uint8_t* header);         // hex header
void zshhdr_queued(int type, const uint8_t* header);  // the same, left queued: the caller adds to it and flushes
void zsbhdr(int type, const uint8_t* header);         // binary header, CRC-16 or CRC-32 by SendCrc32
void zputhex(int value);                              // low byte as two lower-case hex digits
void store_position(uint32_t position);               // into OutHeader, least significant byte first
uint32_t header_position(const uint8_t* header);

// Header reception.  zgethdr returns the frame type 0..255 of a header that
// passed its CRC, ZCAN for a cancel run, ERROR (bad CRC, bad hex digit or
// escape, garbage allowance ReceiveWindow + Baudrate used up, CAN 'k'),
// TIMEOUT, or GOT_ZCRCE..GOT_ZCRCW met inside a binary header.  It leaves
// the header bytes in `header`, their position in InPosition, and sets
// LastHeaderFormat, InCrc32 and ZmodemSeen.  The characters it passes over
// as garbage are echoed: with `echo` 1 the printable ones (high bit
// stripped), with 2 or more all of them.  The whole wait lasts at most
// header_wait_ms() of wall time, so a trickle of garbage ends as silence
// does, with TIMEOUT.  The readers below are one reader in the three forms
// (escaped bytes with CRC-16 or CRC-32, hex digit pairs with CRC-16 and a
// line end); each returns the type, ERROR for a bad CRC, or the first
// non-byte result it met.
[[nodiscard]] int zgethdr(uint8_t* header, int echo);
// The wall-time bound of one header wait, milliseconds: the time the
// garbage allowance takes to arrive at the line's rate (Baudrate, 10 bits
// a character) after one read time-out of silence, and never less than
// frame_limits::kHeaderWaitTimeouts read time-outs.
long long header_wait_ms();
// zgethdr with a garbage allowance of `allowance` characters in place of
// ReceiveWindow + Baudrate: for a reader that knows more is to be passed
// over (what is left of a frame its sender abandons).
[[nodiscard]] int zgethdr_allowing(uint8_t* header, int echo, long long allowance);
[[nodiscard]] int read_binary_header(uint8_t* header);
[[nodiscard]] int read_binary_header32(uint8_t* header);
[[nodiscard]] int read_hex_header(uint8_t* header);
[[nodiscard]] int zgethex();    // 0..255 from two lower-case hex digits, ERROR, or TIMEOUT
[[nodiscard]] int read_7bit();  // a character with its high bit stripped, XON/XOFF skipped, or TIMEOUT

// Data subpackets.  zsdata takes its CRC from OutCrc32; ZCRCW adds an XON
// and flushes.  zrdata takes its CRC from LastHeaderFormat ('C': CRC-32) and
// returns GOT_ZCRCE..GOT_ZCRCW with the data in `buffer`, its size in
// ReceivedLength and SubpacketInDoubt set as it found it; or ZCAN, TIMEOUT,
// ERROR (bad CRC, over-long, bad escape) or another failing line result,
// with ReceivedLength 0.  `buffer` must have room for length + 1 bytes.
void zsdata(const uint8_t* buffer, int length, int end);
[[nodiscard]] int zrdata(uint8_t* buffer, int length);
[[nodiscard]] int zrdat32(uint8_t* buffer, int length);
