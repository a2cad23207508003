// SPDX-License-Identifier: MIT
// The sender opens a ZMODEM session: "gw\r" to start the far receiver, then a
// ZRQINIT hex header, as exact bytes on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"

namespace {

std::vector<uint8_t> opening(const std::string& hex_digits) {
  std::vector<uint8_t> bytes = bytes_of("gw\r");
  for (uint8_t b : {0x2a, 0x2a, 0x18, 0x42}) bytes.push_back(b);
  for (char c : hex_digits) bytes.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : {0x0d, 0x8a, 0x11}) bytes.push_back(b);
  return bytes;
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // after -P <device> -t 10
  std::string argv0;
  std::vector<uint8_t> expected;  // everything on the line before the sender waits
  int status;                     // -1: still waiting for the far end
};

TEST(Zrqinit, SenderOpensTheSession) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/file", "some data\n");
  const Case cases[] = {
      {.name = "file mode", .args = {"file"}, .argv0 = "kw", .expected = opening("00000000000000"), .status = -1},
      {.name = "command mode: ZF0 is ZCOMMAND",
       .args = {"-c", "echo hi"},
       .argv0 = "kw",
       .expected = opening("00000000123273"),
       .status = -1},
      {.name = "YMODEM: neither", .args = {"file"}, .argv0 = "kj", .expected = {}, .status = -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pair = open_pty_pair();
    std::vector<std::string> args = {"-P", pair.slave_path, "-t", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program program = start_program(KWGW_BIN_DIR "/kw", args, dir, {}, c.argv0);
    // Whatever comes next waits for the far end first, so the line goes quiet.
    std::vector<uint8_t> got = read_bytes(pair.master, c.expected.size() + 1, 400);
    EXPECT_TRUE(same_bytes(c.expected, got));
    ProgramResult r = wait_program(program, 100);
    if (c.status >= 0) {
      EXPECT_EQ(r.status, c.status) << r.err;
    }
    close_pty_pair(pair);
  }
}

}  // namespace
