// SPDX-License-Identifier: MIT
// A ZMODEM offer to resume (ZCRESUM) never continues a copy reached through
// a symbolic link, nor one swapped for a link once it was opened to be
// continued: only a regular file is ever added to, and only the one opened.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "receiver/output_file.h"
#include "tests/receiver/transfer_fixture.h"

namespace {

using Bytes = wire::Bytes;

constexpr int kZcrc = 13;

std::string Outside;
bool Swapped = false;

// Right after the file is opened to be added to, before the sender is asked
// about it, it is swapped for a link to a file outside.
int swap_after_append(int dir, const char* name, int flags, mode_t mode) {
  int fd = openat(dir, name, flags, mode);
  if (!Swapped && fd >= 0 && (flags & O_APPEND) != 0) {
    Swapped = renameat(dir, name, dir, "moved") == 0 && symlinkat((Outside + "/partial").c_str(), dir, name) == 0;
  }
  return fd;
}

class ResumeLinkTest : public TransferTest {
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

// A partial copy reached through a link is no copy to continue.
TEST_F(ResumeLinkTest, LinkToAPartialCopyIsNotContinued) {
  write_file(Outside + "/partial", partial_);
  ASSERT_EQ(symlink((Outside + "/partial").c_str(), "t"), 0);
  offer();
  EXPECT_EQ(next_header(), ZSKIP);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_EQ(read_file(Outside + "/partial"), partial_);
}

// The copy checked is the copy continued: swapped for a link once it was
// opened, it is not read through the link, nothing is added to it, and the
// link is an existing name like any other.
TEST_F(ResumeLinkTest, CopySwappedForALinkIsNotContinued) {
  write_file(Outside + "/partial", partial_);
  write_file("t", partial_);
  receiver::OutputSystem.open_at = swap_after_append;
  offer();
  ASSERT_EQ(next_header(), kZcrc);
  EXPECT_EQ(next_header(), ZSKIP);
  end_zmodem_session();
  EXPECT_EQ(finish(), OK);
  EXPECT_TRUE(Swapped);
  EXPECT_EQ(read_file(Outside + "/partial"), partial_);
  EXPECT_EQ(read_file("moved"), partial_);
  EXPECT_NE(messages_.find("gw: t exists, not overwritten"), std::string::npos) << messages_;
}

}  // namespace
