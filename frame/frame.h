// The frame layer's operations: CRCs, escaping, headers, data subpackets.
// All reads return a byte 0..255, a frame type, or a negative / event value
// (vocabulary.h).  State lives in frame/state.h.
#pragma once

#include <cstdint>

#include "frame/state.h"
#include "frame/vocabulary.h"

// One CRC step, table driven: CRC-16/XMODEM and CRC-32 (reflected, as in
// ZMODEM: callers start at 0xFFFFFFFF and send the complement).
uint16_t update_crc16(uint16_t crc, uint8_t byte);
uint32_t update_crc32(uint32_t crc, uint8_t byte);

// Escaping codec.
void send_escaped(int value);   // low 8 bits, ZDLE-escaped as needed
int read_escaped();             // byte, GOT_* event, ERROR or a line result

// Header transmission.
void zshhdr(int type, const uint8_t* header);  // hex header
void zsbhdr(int type, const uint8_t* header);  // binary header, CRC-16 or CRC-32 by SendCrc32
void zputhex(int value);                       // low byte as two lower-case hex digits
void store_position(uint32_t position);        // into OutHeader, least significant byte first
uint32_t header_position(const uint8_t* header);

// Header reception.
int zgethdr(uint8_t* header, int echo);
int read_binary_header(uint8_t* header);
int read_binary_header32(uint8_t* header);
int read_hex_header(uint8_t* header);
int zgethex();
int read_7bit();

// Data subpackets.  `buffer` must have room for length + 1 bytes.
void zsdata(const uint8_t* buffer, int length, int end);
int zrdata(uint8_t* buffer, int length);
int zrdat32(uint8_t* buffer, int length);
