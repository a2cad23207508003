// SPDX-License-Identifier: MIT
// The frame vocabulary shared by both programs: frame types, special
// characters, subpacket end codes, decoder events and option bits.
#pragma once

#include <cstdint>

#include "line/line.h"  // ERROR, TIMEOUT, CARRIER_LOST, CAN, XON, XOFF

// Frame types (first byte of every header).
constexpr int ZRQINIT = 0;
constexpr int ZRINIT = 1;
constexpr int ZSINIT = 2;
constexpr int ZACK = 3;
constexpr int ZFILE = 4;
constexpr int ZSKIP = 5;
constexpr int ZNAK = 6;
constexpr int ZABORT = 7;
constexpr int ZFIN = 8;
constexpr int ZRPOS = 9;
constexpr int ZDATA = 10;
constexpr int ZEOF = 11;
constexpr int ZFERR = 12;
constexpr int ZCRC = 13;
constexpr int ZCHALLENGE = 14;
constexpr int ZCOMPL = 15;
constexpr int ZCAN = 16;
constexpr int ZFREECNT = 17;
constexpr int ZCOMMAND = 18;
constexpr int ZSTDERR = 19;

// Special characters on the wire.
constexpr int ZPAD = 0x2a;    // '*' opens every header
constexpr int ZDLE = 0x18;    // escape introducer (same value as CAN)
constexpr int ZDLEE = 0x58;   // ZDLE escaped
constexpr int ZBIN = 0x41;    // 'A' binary header, CRC-16
constexpr int ZHEX = 0x42;    // 'B' hex header, CRC-16
constexpr int ZBIN32 = 0x43;  // 'C' binary header, CRC-32
constexpr int ZCRCE = 0x68;   // 'h' subpacket end codes
constexpr int ZCRCG = 0x69;   // 'i'
constexpr int ZCRCQ = 0x6a;   // 'j'
constexpr int ZCRCW = 0x6b;   // 'k'
constexpr int ZRUB0 = 0x6c;   // 'l' stands for 0x7f
constexpr int ZRUB1 = 0x6d;   // 'm' stands for 0xff
constexpr int DLE = 0x10;

// Decoder events: any bit above bit 7 set means "not a byte".  The decoder
// reports a subpacket end (ZDLE and an end code) as the end code with
// kEventBit added, and a cancel (ZDLE and four CAN) as CAN with it.
constexpr int kEventBit = 0x100;
constexpr int GOT_ZCRCE = ZCRCE | kEventBit;  // 0x168
constexpr int GOT_ZCRCG = ZCRCG | kEventBit;  // 0x169
constexpr int GOT_ZCRCQ = ZCRCQ | kEventBit;  // 0x16a
constexpr int GOT_ZCRCW = ZCRCW | kEventBit;  // 0x16b
constexpr int GOT_CAN = CAN | kEventBit;      // 0x118
constexpr int kNotByte = ~0xff;               // mask: value & kNotByte != 0 is an event

// A subpacket end: GOT_ZCRCE .. GOT_ZCRCW.
constexpr bool is_end_event(int c) { return c >= GOT_ZCRCE && c <= GOT_ZCRCW; }

// Header byte indices: position view and flag view of the same four bytes.
constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;
constexpr int ZF3 = 0, ZF2 = 1, ZF1 = 2, ZF0 = 3;

// ZRINIT ZF0.
constexpr int CANFDX = 0x01;
constexpr int CANOVIO = 0x02;
constexpr int CANFC32 = 0x20;
constexpr int ESCCTL = 0x40;
// ZSINIT ZF0.
constexpr int TESCCTL = 0x40;
// ZFILE ZF0: conversion.
constexpr int ZCBIN = 1;
constexpr int ZCNL = 2;
constexpr int ZCRESUM = 3;
// ZFILE ZF1: management.
constexpr int ZMNEWL = 1;
constexpr int ZMAPND = 3;
constexpr int ZMCLOB = 4;
constexpr int ZMNEW = 5;
constexpr int ZMPROT = 7;
constexpr int ZMMASK = 0x1f;
constexpr int ZMSKNOLOC = 0x80;
// ZCOMMAND ZF0.
constexpr int ZCACK1 = 1;

// Names of the frame types and of the results -3..-1 for the debug and error
// lines: FrameTypeNames[value + kFrameNameOffset] for value -3..20
// ("Carrier Lost", "TIMEOUT", "ERROR", "ZRQINIT" .. "ZSTDERR", "xxxxx").
constexpr int kFrameNameOffset = 3;
constexpr int kFrameNameCount = 24;
extern const char* const FrameTypeNames[kFrameNameCount];
// "ZCRCE", "ZCRCG", "ZCRCQ", "ZCRCW", by the two low bits of an end code.
extern const char* const FrameEndNames[4];

// Name of a frame type or result -3..20 ("Carrier Lost" .. "xxxxx"), or
// nullptr for any other value (callers then print the number).
const char* frame_type_name(int value);
// "ZCRCE".."ZCRCW" by the two low bits of an end code or GOT_ event.
const char* frame_end_name(int end);
