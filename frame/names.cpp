// SPDX-License-Identifier: MIT
// Printed names of frame types, results and subpacket end codes.
#include "common/results.h"
#include "frame/vocabulary.h"

// Values are turned into printable names by table lookup, for the log lines of the header and
// subpacket code. The table starts at the negative results, so its order must follow the numeric
// values exactly: ZRPOS, 9, sits at index 12.
const char* const FrameTypeNames[kFrameNameCount] = {
    result_name(CARRIER_LOST),  // -3 "Carrier Lost"
    result_name(TIMEOUT),       // -2 "TIMEOUT"
    result_name(ERROR),         // -1 "ERROR"
    "ZRQINIT",                  // 0
    "ZRINIT",                   // 1
    "ZSINIT",                   // 2
    "ZACK",                     // 3
    "ZFILE",                    // 4
    "ZSKIP",                    // 5
    "ZNAK",                     // 6
    "ZABORT",                   // 7
    "ZFIN",                     // 8
    "ZRPOS",                    // 9
    "ZDATA",                    // 10
    "ZEOF",                     // 11
    "ZFERR",                    // 12
    "ZCRC",                     // 13
    "ZCHALLENGE",               // 14
    "ZCOMPL",                   // 15
    "ZCAN",                     // 16
    "ZFREECNT",                 // 17
    "ZCOMMAND",                 // 18
    "ZSTDERR",                  // 19
    "xxxxx",                    // 20
};

const char* const FrameEndNames[4] = {"ZCRCE", "ZCRCG", "ZCRCQ", "ZCRCW"};

// Null for a value outside the table; callers then print the number instead.
const char* frame_type_name(int value) {
  if (value < -kFrameNameOffset || value >= kFrameNameCount - kFrameNameOffset) return nullptr;
  return FrameTypeNames[value + kFrameNameOffset];
}

// The low two bits pick the name: ZCRCE is 0x68 and gives 0, ZCRCW is 0x6b and gives 3. Higher
// bits, such as an event's, drop out.
const char* frame_end_name(int end) { return FrameEndNames[end & 3]; }
