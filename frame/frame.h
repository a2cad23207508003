// SPDX-License-Identifier: MIT
// The frame layer's operations: CRCs, escaping, headers, data subpackets.
// All reads return a byte 0..255, a frame type, or a negative / event value
// (vocabulary.h).  State lives in frame/state.h, the encoder's in the writer
// it writes with (frame/writer.h).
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

// The CRC-32 of a file's first bytes, as a ZCRC header carries it: the
// complement of the register over at most `limit` bytes that `read` hands
// out in turn (up to `size` bytes into `data`; the count, 0 at the end of
// the file, negative on a failure).  `covered` is how many bytes it covers:
// fewer than `limit` when the file ended or a read failed first.  Both
// programs' file CRCs, the sender's answer and the receiver's kept copy.
struct FileCrc {
  uint32_t crc;
  uint64_t covered;
};
using ReadFileData = long (*)(void* file, uint8_t* data, std::size_t size);
[[nodiscard]] FileCrc file_crc32(uint64_t limit, ReadFileData read, void* file);

// Escaping codec.  Every read waits at most ReadTimeout tenths per character.
// The senders write with a writer (frame/writer.h); without one, with the
// line's (LineWriter).
void send_escaped(int value);                  // low 8 bits, ZDLE-escaped as needed; updates PrevSentByte
void send_escaped(FrameWriter* w, int value);  // the same with `w`
[[nodiscard]] int read_escaped();              // byte, GOT_ZCRCE..GOT_ZCRCW, GOT_CAN, ERROR or TIMEOUT
// `size` bytes as send_escaped with `w` would send them one by one, written
// to `out` (room for 2 * size bytes) in place of `w`'s queue; w's
// PrevSentByte follows along.  Returns the end of what was written.
uint8_t* escape_run(FrameWriter* w, uint8_t* out, const uint8_t* data, std::size_t size);
// How many of the `size` bytes at `data` read_escaped would hand out one by
// one as they are, with no escape, flow control or (escaping) control
// character among them: a run that can be taken whole.
[[nodiscard]] std::size_t plain_run(const uint8_t* data, std::size_t size);

// Header transmission.  Hex headers clear the writer's OutCrc32, binary
// headers set it to SendCrc32; every header but a binary ZDATA (and
// zshhdr_queued) is flushed to the line (by the line's writer: a writer of
// its own keeps what it wrote).
void zshhdr(int type, const uint8_t* header);         // hex header
void zshhdr_queued(int type, const uint8_t* header);  // the same, left queued: the caller adds to it and flushes
void zsbhdr(int type, const uint8_t* header);         // binary header, CRC-16 or CRC-32 by SendCrc32
void zshhdr(FrameWriter* w, int type, const uint8_t* header);  // the same three with `w`
void zshhdr_queued(FrameWriter* w, int type, const uint8_t* header);
void zsbhdr(FrameWriter* w, int type, const uint8_t* header);
void zputhex(int value);                                  // low byte as two lower-case hex digits
void zputhex(FrameWriter* w, int value);                  // the same with `w`
void store_position(uint32_t position);                   // into OutHeader, least significant byte first
void store_position(uint8_t* header, uint32_t position);  // the same into the four bytes at `header`
uint32_t header_position(const uint8_t* header);
// A header carries the low 32 bits of an offset: `offset` is the place
// `position` names.
[[nodiscard]] bool same_position(int64_t offset, uint32_t position);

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
// The wall-time bound of a read that may take `characters` characters,
// milliseconds: the time they take to arrive at the line's rate (Baudrate,
// 10 bits a character) after one read time-out of silence, and never less
// than frame_limits::kHeaderWaitTimeouts read time-outs.
[[nodiscard]] long long frame_wait_ms(long long characters);
// The wall-time bound of one header wait: frame_wait_ms of its garbage
// allowance.
[[nodiscard]] long long header_wait_ms();
// zgethdr (echo 0) with a garbage allowance of `allowance` characters in
// place of ReceiveWindow + Baudrate, for a reader that passes over what is
// left of a frame its sender abandons: a subpacket's end (ZDLE and an end
// code) met between headers ends it too, as GOT_ZCRCE..GOT_ZCRCW, so that
// the reader sees where that frame asks for an answer (ZCRCQ, ZCRCW).
[[nodiscard]] int zgethdr_passing(uint8_t* header, long long allowance);
[[nodiscard]] int read_binary_header(uint8_t* header);
[[nodiscard]] int read_binary_header32(uint8_t* header);
[[nodiscard]] int read_hex_header(uint8_t* header);
[[nodiscard]] int zgethex();    // 0..255 from two lower-case hex digits, ERROR, or TIMEOUT
[[nodiscard]] int read_7bit();  // a character with its high bit stripped, XON/XOFF skipped, or TIMEOUT

// Data subpackets.  zsdata takes its CRC from the writer's OutCrc32; ZCRCW
// adds an XON and flushes (the line's writer).  zrdata takes its CRC from
// LastHeaderFormat ('C': CRC-32) and returns GOT_ZCRCE..GOT_ZCRCW with the
// data in `buffer`, its size in ReceivedLength and SubpacketInDoubt set as
// it found it; or ZCAN, TIMEOUT, ERROR (bad CRC, over-long, bad escape) or
// another failing line result, with ReceivedLength 0.  `buffer` must have
// room for length + 1 bytes.  The whole read lasts at most frame_wait_ms of
// the longest such subpacket on the line, so a trickle ends as silence does,
// with TIMEOUT.
void zsdata(const uint8_t* buffer, int length, int end);
void zsdata(FrameWriter* w, const uint8_t* buffer, int length, int end);  // the same with `w`
[[nodiscard]] int zrdata(uint8_t* buffer, int length);
[[nodiscard]] int zrdat32(uint8_t* buffer, int length);
