// SPDX-License-Identifier: MIT
// The far end of a block-protocol transfer, played byte by byte on the
// master side of a pseudo-terminal: reads and checks blocks, answers them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/pty_pair.h"
#include "tests/support/wire.h"

namespace player {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEot = 0x04, kAck = 0x06, kNak = 0x15, kCan = 0x18;

struct Block {
  int lead = -1;  // SOH, STX, EOT, or -1 when nothing came
  int number = -1;
  std::vector<uint8_t> data;
  bool check_ok = false;  // complement and CRC / sum right
};

inline void send(int fd, std::initializer_list<uint8_t> bytes) {
  std::vector<uint8_t> v(bytes);
  write_all(fd, v);
}

// One block (or EOT) as the sender wrote it; `crc` selects the check.
inline Block read_block(int fd, bool crc, int timeout_ms = 3000) {
  Block b;
  std::vector<uint8_t> lead = read_bytes(fd, 1, timeout_ms);
  if (lead.empty()) return b;
  b.lead = lead[0];
  if (b.lead != kSoh && b.lead != kStx) return b;
  std::size_t length = b.lead == kStx ? 1024 : 128;
  std::size_t rest = 2 + length + (crc ? 2 : 1);
  std::vector<uint8_t> body = read_bytes(fd, rest, timeout_ms);
  if (body.size() != rest) return b;
  b.number = body[0];
  b.data.assign(body.begin() + 2, body.begin() + 2 + static_cast<long>(length));
  bool complement_ok = body[1] == 255 - body[0];
  if (crc) {
    uint16_t c = wire::crc16_of(b.data);
    b.check_ok = complement_ok && body[2 + length] == (c >> 8) && body[3 + length] == (c & 0xff);
  } else {
    unsigned sum = 0;
    for (uint8_t x : b.data) sum += x;
    b.check_ok = complement_ok && body[2 + length] == (sum & 0xff);
  }
  return b;
}

struct ReceivedFile {
  std::string name;
  std::string info;             // the text behind the name's NUL
  std::vector<uint8_t> block0;  // the 128 bytes of block 0
  std::vector<uint8_t> data;    // data blocks, cut to the announced size when there is one
  std::vector<int> lengths;     // length of each data block
  std::vector<int> numbers;     // number of each data block
};

// Reads the data blocks of one file, acknowledging each, up to and with EOT.
inline bool receive_data(int fd, bool crc, ReceivedFile* file) {
  for (;;) {
    Block b = read_block(fd, crc);
    if (b.lead == kEot) {
      send(fd, {kAck});
      return true;
    }
    if (b.lead < 0 || !b.check_ok) {
      ADD_FAILURE() << "bad or missing data block after " << file->numbers.size() << " blocks";
      return false;
    }
    file->data.insert(file->data.end(), b.data.begin(), b.data.end());
    file->lengths.push_back(static_cast<int>(b.data.size()));
    file->numbers.push_back(b.number);
    send(fd, {kAck});
  }
}

// A whole YMODEM batch received with CRC blocks, asking with `start`.
inline std::vector<ReceivedFile> receive_batch(int fd, uint8_t start = 'C') {
  std::vector<ReceivedFile> files;
  for (;;) {
    send(fd, {start});
    Block b = read_block(fd, true);
    if (b.lead != kSoh || b.number != 0 || !b.check_ok) {
      ADD_FAILURE() << "no good block 0, lead " << b.lead;
      return files;
    }
    send(fd, {kAck});
    ReceivedFile f;
    f.block0 = b.data;
    f.name = reinterpret_cast<const char*>(b.data.data());
    if (f.name.empty()) return files;
    f.info = reinterpret_cast<const char*>(b.data.data() + f.name.size() + 1);
    send(fd, {start});
    if (!receive_data(fd, true, &f)) return files;
    if (!f.info.empty()) f.data.resize(std::strtoul(f.info.c_str(), nullptr, 10));
    files.push_back(f);
  }
}

}  // namespace player
