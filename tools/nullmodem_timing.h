// SPDX-License-Identifier: MIT
// The virtual null-modem's timing trace (its option -m FILE): one record for
// every move of bytes through the cable, in the order they happen.  With the
// byte trace (-T) beside it, the bytes taken from one end can be put on the
// time line: the records of a direction that took bytes in count them in the
// order the byte trace holds them.  Written by the null-modem, read by the
// benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace nullmodem_timing {

enum Direction : uint8_t { kAtoB = 0, kBtoA = 1 };
enum Move : uint8_t {
  kTaken = 0,   // read from the writing end (before any fault), at the line's pace when paced
  kHanded = 1,  // written to the reading end, once due
};

struct Record {
  int64_t ns;         // monotonic clock, nanoseconds
  uint32_t count;     // bytes moved
  uint8_t direction;  // Direction
  uint8_t move;       // Move
  uint8_t unused[2];
};
static_assert(sizeof(Record) == 16, "records are 16 bytes on the file");

// All records of a trace file; empty when it cannot be read.
inline std::vector<Record> read(const std::string& path) {
  std::vector<Record> records;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return records;
  Record r;
  while (std::fread(&r, sizeof r, 1, f) == 1) records.push_back(r);
  std::fclose(f);
  return records;
}

}  // namespace nullmodem_timing
