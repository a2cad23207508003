// SPDX-License-Identifier: MIT
// kj and kw with files whose size is not the count of their bytes (a FIFO, a
// file of /proc, a device, standard input), to gj and gw over the virtual
// null-modem: the data arrives whole, or the file is refused with a reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/cable.h"

namespace {

using namespace harness;

// `prefix`, then nothing but the ^Z padding of a last 128-byte block.
::testing::AssertionResult padded(const std::string& prefix, const std::string& got) {
  if (got.size() % 128 != 0 || got.compare(0, prefix.size(), prefix) != 0 ||
      got.find_first_not_of('\x1a', prefix.size()) != std::string::npos) {
    return ::testing::AssertionFailure() << got.size() << " bytes, not the " << prefix.size() << " sent and padding";
  }
  return ::testing::AssertionSuccess();
}

// YMODEM carries no length for them, so gj keeps every block as it came.
TEST(StreamFiles, YmodemFifoProcFileAndDeviceArriveWhole) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  ASSERT_EQ(mkfifo((from + "/fifo").c_str(), 0644), 0);
  const std::string fed = random_bytes(70000, 3);
  std::thread writer(feed_fifo, from + "/fifo", fed);
  Outcome o = transfer({}, {.program = "kj", .args = {"-t", "10", "fifo", "/proc/version", "/dev/null"}, .dir = from},
                       {.program = "gj", .args = {"-t", "10"}, .dir = to});
  writer.join();
  EXPECT_EQ(o.sender.status, 0) << o.sender.err;
  EXPECT_EQ(o.receiver.status, 0) << o.receiver.err;
  EXPECT_TRUE(padded(fed, read_file(to + "/fifo")));
  EXPECT_TRUE(padded(read_file("/proc/version"), read_file(to + "/version")));
  EXPECT_EQ(read_file(to + "/null"), "");
}

// ZMODEM ends a file's data with its offset, so a FIFO after a regular file
// arrives exact; a session cannot start with one (its data cannot be read
// again from an earlier offset), and kw says so.
TEST(StreamFiles, ZmodemFifoAfterAFileArrivesExact) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  write_file(from + "/first", "regular");
  ASSERT_EQ(mkfifo((from + "/fifo").c_str(), 0644), 0);
  const std::string fed = random_bytes(50000, 4);
  std::thread writer(feed_fifo, from + "/fifo", fed);
  Outcome o = transfer({}, {.program = "kw", .args = {"-t", "10", "first", "fifo"}, .dir = from},
                       {.program = "gw", .args = {"-t", "10"}, .dir = to});
  writer.join();
  EXPECT_EQ(o.sender.status, 0) << o.sender.err;
  EXPECT_EQ(o.receiver.status, 0) << o.receiver.err;
  EXPECT_EQ(read_file(to + "/first"), "regular");
  EXPECT_EQ(read_file(to + "/fifo"), fed);
}

TEST(StreamFiles, ZmodemSessionDoesNotStartWithADevice) {
  const std::string from = make_temp_dir(), to = make_temp_dir();
  Outcome o = transfer({}, {.program = "kw", .args = {"-t", "10", "/dev/null"}, .dir = from},
                       {.program = "gw", .args = {"-t", "10"}, .dir = to}, 20000);
  EXPECT_EQ(o.sender.status, 128);
  EXPECT_NE(o.sender.err.find("a ZMODEM session must start with a regular file"), std::string::npos) << o.sender.err;
  EXPECT_EQ(o.receiver.status, 128);
  EXPECT_FALSE(exists(to + "/null"));
}

// Standard input, offered with its name and an empty information text,
// arrives whole under the name announced for it: ONAME's value, or s0.kw.
TEST(StreamFiles, ZmodemStandardInputArrivesUnderItsAnnouncedName) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* arrives_as;
  } cases[] = {
      {"no ONAME", {}, "s0.kw"},
      {"ONAME=report.txt", {"ONAME=report.txt"}, "report.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = make_temp_dir(), to = make_temp_dir();
    const std::string fed = random_bytes(30000, 5);
    write_file(from + "/input", fed);
    Cable cable = start_cable({});
    const std::string input = from + "/input";
    Program kw =
        start_program_prepared(KWGW_BIN_DIR "/kw", {"-P", cable.b, "-t", "10", "-"}, from, c.env, "", [&input] {
          int fd = open(input.c_str(), O_RDONLY);
          return fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
        });
    Program gw = start_program(KWGW_BIN_DIR "/gw", {"-P", cable.a, "-t", "10"}, to);
    ProgramResult r = wait_program(gw, 20000);
    ProgramResult s = wait_program(kw, 20000);
    (void)stop_cable(cable);
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(to + "/" + c.arrives_as) == fed) << c.arrives_as << " is not what was fed";
  }
}

}  // namespace
