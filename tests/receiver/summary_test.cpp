// SPDX-License-Identifier: MIT
// The receiver's line at the end of each file, through the file code's
// hooks: arrived at the close, skipped when that is known first, failed when
// the close fails, never under -q.
#include "receiver/summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/vocabulary.h"
#include "receiver/files.h"
#include "receiver/output_file.h"
#include "tests/receiver/fixture.h"

using namespace wire;

namespace {

class ReceiverSummary : public ::testing::Test {
 protected:
  void SetUp() override { reset_all_state(); }
  void TearDown() override { reset_all_state(); }
  // The file information for `name` with `info`, then `data` in two pieces.
  int take(const std::string& name, const char* info, const std::string& data) {
    Bytes block = text(name) + text(info);
    block.resize(1025, 0);
    int r = receiver::process_file_info(block.data(), static_cast<int>(name.size() + std::strlen(info) + 2));
    if (r != OK) return r;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    int half = static_cast<int>(data.size() / 2);
    (void)receiver::write_block(bytes, half);
    (void)receiver::write_block(bytes + half, static_cast<int>(data.size()) - half);
    return OK;
  }
  InTempDir dir_;
};

TEST_F(ReceiverSummary, ArrivedAtTheCloseWithTheBytesReceived) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(take("notes.txt", "5000", std::string(5000, 'n')), OK);
  ASSERT_EQ(receiver::closeit(), OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("\r\ngw: notes.txt: arrived, 5000 bytes, ", 0), 0u) << err;
  EXPECT_EQ(err.substr(err.size() - 2), "\r\n");
}

TEST_F(ReceiverSummary, SkippedBeforeTheCloseStaysSkipped) {
  testing::internal::CaptureStderr();
  ASSERT_EQ(take("half", "100", std::string(40, 'h')), OK);
  receiver::summary_end(receiver::FileEnd::Skipped);  // the sender skipped the file
  ASSERT_EQ(receiver::closeit(), OK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("\r\ngw: half: skipped, 40 bytes, ", 0), 0u) << err;
  EXPECT_EQ(err.find("arrived"), std::string::npos) << err;
}

TEST_F(ReceiverSummary, FailedCloseFails) {
  // Every write of the file fails as on a full disk.
  receiver::OutputSystem.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  testing::internal::CaptureStderr();
  ASSERT_EQ(take("full", "3000", std::string(3000, 'f')), OK);
  EXPECT_EQ(receiver::closeit(), ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\r\ngw: full: failed (No space left on device), 3000 bytes, "), std::string::npos) << err;
}

// A file that fails says why; a file the rules for an existing file refuse
// fails a YMODEM transfer (which ends there), and says so.
TEST_F(ReceiverSummary, FailedSaysWhy) {
  write_file("there", "old");
  testing::internal::CaptureStderr();
  EXPECT_EQ(take("there", "3", "new"), ZSKIP);
  receiver::summary_end(receiver::FileEnd::Failed);  // the YMODEM batch ends
  EXPECT_EQ(take("nodir/x", "3", "new"), ERROR);
  receiver::summary_end(receiver::FileEnd::Failed);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\r\ngw: there: failed (exists), 0 bytes, "), std::string::npos) << err;
  EXPECT_NE(err.find("\r\ngw: nodir/x: failed (No such file or directory), 0 bytes, "), std::string::npos) << err;
}

TEST_F(ReceiverSummary, QuietShowsNone) {
  receiver::QuietMode = 1;
  testing::internal::CaptureStderr();
  ASSERT_EQ(take("quiet", "3", "abc"), OK);
  ASSERT_EQ(receiver::closeit(), OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
