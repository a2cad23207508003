// SPDX-License-Identifier: MIT
// The XMODEM/YMODEM block vocabulary shared by both programs.
//
// A block on the wire: SOH (128 data bytes) or STX (1024), the block number
// modulo 256 (0 for YMODEM's file information block, 1 for a file's first
// data block), its ones' complement, the data, then either the CRC-16 of the
// data, high byte first, or the 8-bit sum of the data.  A file's last block
// is padded with ^Z.
#pragma once

constexpr int SOH = 0x01;            // starts a 128-byte block
constexpr int STX = 0x02;            // starts a 1024-byte block
constexpr int EOT = 0x04;            // end of a file's data
constexpr int ACK = 0x06;            // block taken
constexpr int NAK = 0x15;            // block refused, or: send checksum blocks
constexpr int CTRL_Z = 0x1A;         // padding of the last block; end of a text file
constexpr int CRC_REQUEST = 'C';     // receiver: send CRC-16 blocks
constexpr int STREAM_REQUEST = 'G';  // receiver: send CRC-16 1024-byte blocks without waiting for ACKs

constexpr int kShortBlock = 128;      // data bytes after SOH
constexpr int kLongBlock = 1024;      // data bytes after STX
constexpr int kBlockNumberBytes = 2;  // the number and its complement
