// SPDX-License-Identifier: MIT
// XMODEM transfers between kf and gf over the virtual null-modem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/hexdump.h"

namespace {

using namespace harness;

struct Mode {
  const char* name;
  std::vector<std::string> sender_args, receiver_args;
};

// XMODEM carries no length: the file arrives as the blocks gave it, the data
// followed by the Ctrl-Z padding of its last block (a whole number of
// 128-byte units, also with 1024-byte blocks, which end in 128-byte ones).
TEST(Xmodem, FilesArriveWithTheirPadding_Slow) {
  const Mode modes[] = {
      {.name = "checksum, 128-byte blocks", .sender_args = {}, .receiver_args = {}},
      {.name = "CRC-16, 1024-byte blocks", .sender_args = {"-k"}, .receiver_args = {"-c"}},
  };
  const std::size_t sizes[] = {0, 1, 127, 128, 129, 1023, 1024, 1025, 300000};
  const std::string from = make_temp_dir(), to = make_temp_dir();
  for (const Mode& mode : modes) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(size) + " bytes");
      std::string data = random_bytes(size, static_cast<uint32_t>(size) + 5);
      write_file(from + "/in", data);
      std::vector<std::string> sender_args = mode.sender_args;
      sender_args.insert(sender_args.end(), {"-t", "10", "in"});
      std::vector<std::string> receiver_args = mode.receiver_args;
      receiver_args.insert(receiver_args.end(), {"-t", "10", "out"});
      Outcome o = transfer({}, {.program = "kf", .args = sender_args, .dir = from},
                           {.program = "gf", .args = receiver_args, .dir = to});
      ASSERT_EQ(o.receiver.status, 0) << o.receiver.err;
      ASSERT_EQ(o.sender.status, 0) << o.sender.err;
      // XMODEM carries no time: only the bytes are checked.
      expect_arrived(to, {{.name = "out", .data = data + std::string((128 - size % 128) % 128, '\x1a')}});
    }
  }
}

}  // namespace
