// SPDX-License-Identifier: MIT
// The receiver's usage text as users see it, less its closing version line.
#pragma once

inline constexpr const char* kGwUsage =
    "Usage:  gw [-abeuvy]        (ZMODEM)\n"
    "or  gj [-abuvy]     (YMODEM)\n"
    "or  gf [-abcv] file (XMODEM or XMODEM-1k)\n"
    "      -a ASCII transfer (strip CR)\n"
    "      -b Binary transfer for all files\n"
    "      -B baudrate\n"
    "      -c Use 16 bit CRC (XMODEM)\n"
    "      -e Escape control characters  (ZMODEM)\n"
    "      -P Port\n"
    "      -v Verbose more v's give more info\n"
    "      -y Yes, clobber existing file if any\n";
