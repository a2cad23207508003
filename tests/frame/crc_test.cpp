// SPDX-License-Identifier: MIT
// The CRC steps against their polynomials and the standard check values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "frame/frame.h"

namespace {

const std::vector<uint8_t> kDigits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

uint16_t crc16_register(const std::vector<uint8_t>& bytes) {
  uint16_t crc = 0;
  for (uint8_t b : bytes) crc = update_crc16(crc, b);
  return crc;
}

uint16_t crc16_finished(const std::vector<uint8_t>& bytes) {
  return update_crc16(update_crc16(crc16_register(bytes), 0), 0);
}

uint32_t crc32_register(const std::vector<uint8_t>& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t b : bytes) crc = update_crc32(crc, b);
  return crc;
}

// With a zero byte fed, one step leaves exactly the table entry selected by
// the register: for CRC-16 update_crc16(i << 8, 0) is entry i, for CRC-32
// update_crc32(i, 0) is entry i.  So each table can be compared entry by
// entry with one built bit by bit from its polynomial.
TEST(Crc, Crc16TableIsThePolynomial0x1021Table) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
    ASSERT_EQ(update_crc16(static_cast<uint16_t>(i << 8), 0), reg & 0xffff) << "entry " << i;
  }
  EXPECT_EQ(update_crc16(0x0100, 0), 0x1021);
  EXPECT_EQ(update_crc16(0x0200, 0), 0x2042);
  EXPECT_EQ(update_crc16(0xff00, 0), 0x1EF0);
}

TEST(Crc, Crc32TableIsTheReflectedPolynomial0xEDB88320Table) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    ASSERT_EQ(update_crc32(i, 0), reg) << "entry " << i;
  }
  EXPECT_EQ(update_crc32(1, 0), 0x77073096u);
  EXPECT_EQ(update_crc32(2, 0), 0xEE0E612Cu);
}

TEST(Crc, Crc16CheckValue) {
  EXPECT_EQ(crc16_register(kDigits), 0xBEEF);
  EXPECT_EQ(crc16_finished(kDigits), 0x31C3);
  // The receiver feeds the CRC bytes as they arrive, high first, and wants 0.
  std::vector<uint8_t> with_crc = kDigits;
  with_crc.push_back(0x31);
  with_crc.push_back(0xC3);
  EXPECT_EQ(crc16_register(with_crc), 0);
}

TEST(Crc, Crc32CheckValueAndResidue) {
  EXPECT_EQ(~crc32_register(kDigits), 0xCBF43926u);
  std::vector<uint8_t> with_crc = kDigits;
  for (uint8_t b : {0x26, 0x39, 0xF4, 0xCB}) with_crc.push_back(b);
  EXPECT_EQ(crc32_register(with_crc), 0xDEBB20E3u);
}

TEST(Crc, CoveredBytesOfFrames) {
  EXPECT_EQ(crc16_finished({0x01, 0x00, 0x00, 0x00, 0x23}), 0xBE50);  // hex ZRINIT
  EXPECT_EQ(crc16_finished({0x00, 0x00, 0x00, 0x00, 0x12}), 0x3273);  // ZRQINIT, ZF0 ZCOMMAND
  EXPECT_EQ(crc16_finished({0x08, 0x00, 0x00, 0x00, 0x00}), 0x022D);  // ZFIN
  EXPECT_EQ(crc16_finished({0x6b}), update_crc16(update_crc16(update_crc16(0, 0x6b), 0), 0));
}

// Every single-bit change in a run or in its CRC leaves a non-zero register.
TEST(Crc, Crc16DetectsEverySingleBitError) {
  std::vector<uint8_t> run = {0x0a, 0x11, 0x18, 0x00, 0x00, 0x7f, 0xff, 0x80, 0x6b};
  uint16_t crc = crc16_finished(run);
  run.push_back(static_cast<uint8_t>(crc >> 8));
  run.push_back(static_cast<uint8_t>(crc));
  ASSERT_EQ(crc16_register(run), 0);
  for (std::size_t i = 0; i < run.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<uint8_t> damaged = run;
      damaged[i] ^= static_cast<uint8_t>(1 << bit);
      EXPECT_NE(crc16_register(damaged), 0) << "byte " << i << " bit " << bit;
    }
  }
}

// The run form gives the byte-by-byte register for every length and every
// start within a word, from any register.
TEST(Crc, RunFormMatchesTheByteStep) {
  std::vector<uint8_t> data(300);
  uint32_t seed = 7;
  for (auto& b : data) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= data.size(); length += (length < 40 ? 1 : 37)) {
      for (uint32_t from : {0xFFFFFFFFu, 0x12345678u}) {
        uint32_t expected = from;
        for (std::size_t i = start; i < start + length; ++i) expected = update_crc32(expected, data[i]);
        EXPECT_EQ(update_crc32_run(from, data.data() + start, length), expected) << start << " " << length;
      }
    }
  }
  EXPECT_EQ(~update_crc32_run(0xFFFFFFFF, kDigits.data(), kDigits.size()), 0xCBF43926u);
}

// A file as file_crc32 reads it: at most `piece` bytes a read, and a failed
// read at `fails_at` bytes.
struct PieceFile {
  std::vector<uint8_t> data;
  std::size_t piece;
  std::size_t fails_at;
  std::size_t at;
};

long read_piece(void* file, uint8_t* out, std::size_t size) {
  auto* f = static_cast<PieceFile*>(file);
  if (f->at >= f->fails_at) return -1;
  std::size_t n = std::min({size, f->piece, f->data.size() - f->at});
  std::copy_n(f->data.begin() + static_cast<std::ptrdiff_t>(f->at), n, out);
  f->at += n;
  return static_cast<long>(n);
}

// Both programs' file CRC: the limit is never read past, whatever the reads
// hand out and however the file spans the reading buffer; a file that ends
// or fails first covers what was read.
TEST(Crc, FileCrcCoversUpToTheLimit) {
  const std::size_t kLarge = 2 * 65536 + 100;  // beyond two buffers' worth
  std::vector<uint8_t> large(kLarge);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  struct Case {
    const char* name;
    const std::vector<uint8_t>& data;
    std::size_t piece;
    std::size_t fails_at;
    uint64_t limit;
    uint64_t covered;
  } cases[] = {
      {"nothing asked", abc, 8, SIZE_MAX, 0, 0},
      {"the whole file", abc, 8, SIZE_MAX, UINT64_MAX, 3},
      {"the first two bytes", abc, 8, SIZE_MAX, 2, 2},
      {"byte by byte", abc, 1, SIZE_MAX, 3, 3},
      {"a read that fails", abc, 1, 2, UINT64_MAX, 2},
      {"a large file whole", large, SIZE_MAX, SIZE_MAX, UINT64_MAX, kLarge},
      {"a large file cut inside the second buffer", large, SIZE_MAX, SIZE_MAX, 65536 + 5, 65536 + 5},
      {"a large file in short reads", large, 1000, SIZE_MAX, kLarge - 1, kLarge - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PieceFile file{c.data, c.piece, c.fails_at, 0};
    FileCrc got = file_crc32(c.limit, read_piece, &file);
    EXPECT_EQ(got.covered, c.covered);
    EXPECT_EQ(file.at, c.covered) << "read past the limit";
    EXPECT_EQ(got.crc, ~update_crc32_run(0xFFFFFFFF, c.data.data(), static_cast<std::size_t>(c.covered)));
  }
  PieceFile file{abc, 8, SIZE_MAX, 0};
  EXPECT_EQ(file_crc32(UINT64_MAX, read_piece, &file).crc, 0x352441C2u);
}

}  // namespace
