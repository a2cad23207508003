// SPDX-License-Identifier: MIT
// Files whose size is not the count of their bytes (a FIFO, a file of /proc,
// a device) and files that change while they are sent.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sender/batch.h"
#include "sender/settings.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/xysend_player.h"
#include "tests/support/hexdump.h"
#include "tests/support/run_program.h"

namespace {

using player::kAck;
using player::kEot;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// `prefix` followed by nothing but the ^Z padding of the last block.
bool whole_with_padding(const std::string& prefix, const std::vector<uint8_t>& data) {
  if (data.size() < prefix.size() || data.size() % 128 != 0) return false;
  if (std::string(data.begin(), data.begin() + static_cast<long>(prefix.size())) != prefix) return false;
  for (std::size_t i = prefix.size(); i < data.size(); ++i) {
    if (data[i] != 0x1a) return false;
  }
  return true;
}

using StreamFiles = SenderOnPty;

// Sent as standard input is: no length in block 0, so the receiver takes
// every byte that comes (today's receiver would cut each to the size 0 its
// status reports).
TEST_F(StreamFiles, FifoProcFileAndDeviceArriveWhole) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string fed(5000, 'f');
  std::thread writer(feed_fifo, fifo, fed);
  std::string proc = "/proc/version";
  std::string device = "/dev/null";
  char* names[] = {fifo.data(), proc.data(), device.data()};
  start([&] { return sender::send_batch(3, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  writer.join();
  ASSERT_EQ(finish(), OK) << err_;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "fifo");
  EXPECT_EQ(files[0].info, "") << "no length for a FIFO";
  EXPECT_TRUE(whole_with_padding(fed, files[0].data));
  EXPECT_EQ(files[1].name, "version");
  EXPECT_EQ(files[1].info, "") << "no length for a file whose size reads 0";
  std::string version = read_file(proc);
  ASSERT_FALSE(version.empty());
  EXPECT_TRUE(whole_with_padding(version, files[1].data));
  EXPECT_EQ(files[2].name, "null");
  EXPECT_EQ(files[2].info, "");
  EXPECT_TRUE(files[2].data.empty());
}

// A regular file that is empty still announces its length 0.
TEST_F(StreamFiles, EmptyRegularFileKeepsItsLength) {
  std::string empty = make_file("empty", "");
  char* names[] = {empty.data()};
  start([&] { return sender::send_batch(1, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  ASSERT_EQ(finish(), OK);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].info.substr(0, 2), "0 ");
}

enum class Change { None, Grows, Shrinks, Replaced, RewrittenInPlace };

struct ChangeCase {
  const char* name;
  Change change;
  bool deleted;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class DeleteAfterSend : public SenderOnPty, public ::testing::WithParamInterface<ChangeCase> {};

// -u: the change comes after block 0 went and before the data is read; the
// file is deleted only when it is as it was announced.
TEST_P(DeleteAfterSend, DeletesOnlyAnUnchangedFile) {
  const ChangeCase& c = GetParam();
  const std::string content(3000, 'a');
  std::string path = make_file("f", content);
  struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), past), 0);
  sender::DeleteAfterSend = 1;
  char* names[] = {path.data()};
  start([&] { return sender::send_batch(1, names); });
  player::send(master(), {'C'});
  ASSERT_EQ(player::read_block(master(), true).number, 0);
  switch (c.change) {
    case Change::None: break;
    case Change::Grows: {
      std::FILE* f = std::fopen(path.c_str(), "ab");
      std::fputs("more", f);
      std::fclose(f);
      break;
    }
    case Change::Shrinks: ASSERT_EQ(truncate(path.c_str(), 1000), 0); break;
    case Change::Replaced:
      write_file(dir_ + "/new", content);
      ASSERT_EQ(utimes((dir_ + "/new").c_str(), past), 0);
      ASSERT_EQ(rename((dir_ + "/new").c_str(), path.c_str()), 0);
      break;
    case Change::RewrittenInPlace: write_file(path, std::string(3000, 'b')); break;
  }
  player::send(master(), {kAck, 'C'});
  player::ReceivedFile file;
  ASSERT_TRUE(player::receive_data(master(), true, &file));
  player::send(master(), {'C'});
  EXPECT_EQ(player::read_block(master(), true).number, 0) << "the end of the batch";
  player::send(master(), {kAck});
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(exists(path), !c.deleted);
  EXPECT_EQ(sender::ExitCode, c.deleted ? 0 : 1);
  if (!c.deleted) {
    EXPECT_NE(err_.find("kw: " + path + " changed while it was sent"), std::string::npos) << err_;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DeleteAfterSend,
    ::testing::Values(ChangeCase{"Unchanged", Change::None, true}, ChangeCase{"Grows", Change::Grows, false},
                      ChangeCase{"Shrinks", Change::Shrinks, false}, ChangeCase{"Replaced", Change::Replaced, false},
                      ChangeCase{"RewrittenInPlace", Change::RewrittenInPlace, false}),
    [](const auto& row) { return std::string(row.param.name); });

// Not a regular file: nothing to delete, and it says so.  (A FIFO of the
// test's own: a test of deletion never names a file of the system.)
TEST_F(StreamFiles, DeleteAfterSendLeavesAFifo) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::thread writer(feed_fifo, fifo, std::string(300, 'f'));
  sender::DeleteAfterSend = 1;
  char* names[] = {fifo.data()};
  start([&] { return sender::send_batch(1, names); });
  std::vector<player::ReceivedFile> files = player::receive_batch(master());
  writer.join();
  ASSERT_EQ(finish(), OK);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(exists(fifo));
  EXPECT_EQ(sender::ExitCode, 0);
  EXPECT_NE(err_.find("kw: " + fifo + ": not a regular file, not deleted"), std::string::npos) << err_;
}

}  // namespace
