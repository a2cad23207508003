// A ZMODEM offer to resume (ZCRESUM): an earlier, shorter copy of the file
// is continued when its bytes have the sender's CRC, and only a regular file
// reached without a symbolic link is ever added to.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "receiver/output_file.h"
#include "tests/receiver/transfer_fixture.h"

namespace {

using Bytes = wire::Bytes;

constexpr int kZcrc = 13;

// CRC-32 bit by bit, as a sender computes its file's.
uint32_t crc32_of(const Bytes& data, std::size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

uint32_t position_of(const Bytes& line) {
  wire::Header h = wire::hex_headers(line).back();
  return static_cast<uint32_t>(h.b[0] | (h.b[1] << 8) | (h.b[2] << 16) | (h.b[3] << 24));
}

std::string Outside;
bool Swapped = false;

// Just before the file is opened to be added to, it is swapped for a link to
// a file outside.
int swap_before_append(int dir, const char* name, int flags, mode_t mode) {
  if (!Swapped && (flags & O_APPEND) != 0) {
    Swapped = renameat(dir, name, dir, "moved") == 0 && symlinkat((Outside + "/partial").c_str(), dir, name) == 0;
  }
  return openat(dir, name, flags, mode);
}

class ResumeTest : public TransferTest {
 protected:
  void SetUp() override {
    TransferTest::SetUp();
    Outside = make_temp_dir();
  }
  void TearDown() override {
    TransferTest::TearDown();
    Swapped = false;
  }
  // Offers the whole of `data` asking to resume.
  void offer() {
    const std::string info = std::to_string(data_.size()) + " 0 100644";
    start_zmodem("t", info, 0, ZCRESUM);
  }
  const Bytes data_ = blocks_player::pattern(3000, 17);
  const std::string partial_ = std::string(data_.begin(), data_.begin() + 1000);
};

TEST_F(ResumeTest, MatchingCopyIsContinued) {
  write_file("t", partial_);
  offer();
  ASSERT_EQ(next_header(), kZcrc);
  EXPECT_EQ(position_of(line_), 1001u) << "a count of N covers N - 1 bytes";
  uint32_t crc = crc32_of(data_, 1000);
  play(wire::hex_header(kZcrc, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                        static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)));
  ASSERT_EQ(next_header(), ZRPOS);
  EXPECT_EQ(position_of(line_), 1000u);
  play_zmodem_file(data_, 1000);
  EXPECT_EQ(next_header(), ZRINIT);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK) << messages_;
  EXPECT_EQ(read_file("t"), std::string(data_.begin(), data_.end()));
}

TEST_F(ResumeTest, OtherCopyIsAnExistingFile) {
  write_file("t", std::string(1000, 'x'));
  offer();
  ASSERT_EQ(next_header(), kZcrc);
  play(wire::hex_header(kZcrc, 1, 2, 3, 4));
  EXPECT_EQ(next_header(), ZSKIP) << "no -y: the file is not replaced either";
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(read_file("t"), std::string(1000, 'x'));
  EXPECT_NE(messages_.find("gw: t exists, not overwritten"), std::string::npos) << messages_;
}

// A partial copy reached through a link is no copy to continue.
TEST_F(ResumeTest, LinkToAPartialCopyIsNotContinued) {
  write_file(Outside + "/partial", partial_);
  ASSERT_EQ(symlink((Outside + "/partial").c_str(), "t"), 0);
  offer();
  EXPECT_EQ(next_header(), ZSKIP);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(read_file(Outside + "/partial"), partial_);
}

// The copy checked is the copy continued: swapped for a link after its CRC
// was compared, it is not opened.
TEST_F(ResumeTest, CopySwappedForALinkIsNotContinued) {
  write_file(Outside + "/partial", partial_);
  write_file("t", partial_);
  receiver::OutputSystem.open_at = swap_before_append;
  offer();
  ASSERT_EQ(next_header(), kZcrc);
  uint32_t crc = crc32_of(data_, 1000);
  play(wire::hex_header(kZcrc, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                        static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)));
  EXPECT_EQ(next_header(), ZSKIP);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_TRUE(Swapped);
  EXPECT_EQ(read_file(Outside + "/partial"), partial_);
  EXPECT_NE(messages_.find("gw: t: not a regular file, not written"), std::string::npos) << messages_;
}

}  // namespace
