// SPDX-License-Identifier: MIT
// A ZCRESUM offer against a sender played on a pseudo-terminal: a partial
// copy here whose CRC-32 matches the sender's first bytes is continued from
// its length; any other copy falls under the rules for an existing file (one
// found to differ fails the file when it may not be replaced: the sender
// asked for the rest of a file that is not here), and one that must not be
// touched is not even asked about.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "receiver/output_file.h"
#include "receiver/zreceive.h"
#include "tests/receiver/zmodem_fixture.h"
#include "tests/support/hexdump.h"

using namespace zwire;

namespace {

const Bytes kFile = data_bytes(1000, 8);

Bytes crc_request(uint32_t count) { return wire::hex_header_at(kZcrc, count); }

TEST_F(ZmodemReceiver, ResumeContinuesOnlyAMatchingPartialCopy) {
  enum Outcome { Resumed, Skipped, Replaced, Fresh };
  struct Case {
    const char* name;
    bool present;      // a copy is here
    Bytes copy;        // its bytes
    const char* info;  // of the offer
    int overwrite;     // -y
    int ascii;         // -a
    bool asked;        // a ZCRC request goes out, count = copy's length + 1
    Outcome outcome;
    int status = 0;  // ExitCode afterwards
  } cases[] = {
      {.name = "matching copy",
       .present = true,
       .copy = slice(kFile, 0, 600),
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 0,
       .asked = true,
       .outcome = Resumed},
      {.name = "matching copy, -y",
       .present = true,
       .copy = slice(kFile, 0, 1),
       .info = "1000 0 0",
       .overwrite = 1,
       .ascii = 0,
       .asked = true,
       .outcome = Resumed},
      {.name = "empty copy",
       .present = true,
       .copy = {},
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 0,
       .asked = true,
       .outcome = Resumed},
      {.name = "differing copy",
       .present = true,
       .copy = data_bytes(600, 9),
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 0,
       .asked = true,
       .outcome = Skipped,
       .status = 128},
      {.name = "differing copy, -y",
       .present = true,
       .copy = data_bytes(600, 9),
       .info = "1000 0 0",
       .overwrite = 1,
       .ascii = 0,
       .asked = true,
       .outcome = Replaced},
      {.name = "copy as long as the file",
       .present = true,
       .copy = kFile,
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 0,
       .asked = false,
       .outcome = Skipped},
      {.name = "no length announced",
       .present = true,
       .copy = slice(kFile, 0, 600),
       .info = "",
       .overwrite = 0,
       .ascii = 0,
       .asked = false,
       .outcome = Skipped},
      {.name = "text file (-a)",
       .present = true,
       .copy = slice(kFile, 0, 600),
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 1,
       .asked = false,
       .outcome = Skipped},
      {.name = "no copy here",
       .present = false,
       .copy = {},
       .info = "1000 0 0",
       .overwrite = 0,
       .ascii = 0,
       .asked = false,
       .outcome = Fresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("part");
    receiver::OverwriteFiles = c.overwrite;
    receiver::ForceAscii = c.ascii;
    receiver::ExitCode = 0;
    if (c.present) write_here("part", c.copy);
    const uint32_t have = static_cast<uint32_t>(c.copy.size());
    const uint32_t from = c.outcome == Resumed ? have : 0;
    // The sender answers a ZCRC request with the CRC-32 of as many of its
    // first bytes as the count covers.
    Bytes script = sender_.offer("part", c.info, ZCRESUM) +
                   (c.asked ? sender_.header(kZcrc, wire::crc32_of(slice(kFile, 0, have))) : Bytes{}) +
                   (c.outcome == Skipped ? Bytes{} : sender_.stream(from, kFile)) + Sender::finish();
    EXPECT_EQ(run_session(script), OK);
    Bytes asked = c.asked ? crc_request(have + 1) : Bytes{};
    if (c.outcome == Skipped) {
      EXPECT_TRUE(same_bytes(zrinit() + asked + zskip() + zfin(), out_));
      EXPECT_TRUE(same_bytes(c.copy, file("part")));
    } else {
      EXPECT_TRUE(same_bytes(zrinit() + asked + rpos(from) + zrinit() + zfin(), out_));
      EXPECT_TRUE(same_bytes(kFile, file("part")));
    }
    EXPECT_EQ(receiver::ExitCode, c.status);
  }
}

// An existing copy that must not be touched is never continued, and the
// sender is not even asked about it (its request would tell the copy's
// length): not under -p or the sender's ZMPROT, not in restricted mode, and
// not when it has another name (a hard link, which may lie outside), which
// also keeps an addition (-+) out of it, nor when it cannot be opened for
// writing.  A linked or unwritable copy fails the file; the others are
// skipped by the rules for an existing file.
int open_at_refusing_appends(int dir, const char* name, int flags, mode_t mode) {
  if ((flags & O_APPEND) != 0) {
    errno = EACCES;
    return -1;
  }
  return openat(dir, name, flags, mode);
}

TEST_F(ZmodemReceiver, ProtectedOrLinkedCopyIsNeverContinuedNorAskedAbout) {
  struct Case {
    const char* name;
    uint8_t conversion;  // the sender's ZF0: ZCRESUM, or 0
    uint8_t management;  // the sender's ZF1
    int local;           // -p 7, -+ 3
    int overwrite;       // -y
    int restricted;
    bool linked;      // the copy has a second name outside
    bool unwritable;  // the system refuses to open the copy for writing
    int status;
    const char* message;
  } cases[] = {
      {"resume under -p", ZCRESUM, 0, 7, 0, 0, false, false, 0, "gw: part exists, not overwritten"},
      {"resume under the sender's ZMPROT", ZCRESUM, 7, 0, 0, 0, false, false, 0, "gw: part exists, not overwritten"},
      {"resume in restricted mode", ZCRESUM, 0, 0, 0, 1, false, false, 0, "gw: part exists, not overwritten"},
      {"resume into a linked copy", ZCRESUM, 0, 0, 0, 0, true, false, 128,
       "gw: part has more than one link, not continued"},
      {"resume into a linked copy, -y", ZCRESUM, 0, 0, 1, 0, true, false, 128,
       "gw: part has more than one link, not continued"},
      {"resume into a copy that cannot be written", ZCRESUM, 0, 0, 0, 0, false, true, 128,
       "gw: cannot open part: Permission denied"},
      {"addition (-+ -y) to a linked file", 0, 0, 3, 1, 0, true, false, 128,
       "gw: part has more than one link, not appended to"},
      {"addition (the sender's ZMAPND, -y) to a linked file", 0, 3, 0, 1, 0, true, false, 128,
       "gw: part has more than one link, not appended to"},
  };
  const Bytes copy = slice(kFile, 0, 600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("part");
    const std::string outside = make_temp_dir() + "/other";
    write_here("part", copy);
    if (c.linked) {
      ASSERT_EQ(link("part", outside.c_str()), 0);
    }
    receiver::ExitCode = 0;
    receiver::LocalManagement = c.local;
    receiver::OverwriteFiles = c.overwrite;
    receiver::RestrictedShell = c.restricted;
    receiver::reset_output_calls();
    if (c.unwritable) receiver::OutputSystem.open_at = open_at_refusing_appends;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_session(sender_.offer("part", "1000 0 0", c.conversion, c.management) + Sender::finish()), OK);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(same_bytes(zrinit() + zskip() + zfin(), out_)) << "no ZCRC request, no ZRPOS";
    EXPECT_TRUE(same_bytes(copy, file("part")));
    if (c.linked) {
      EXPECT_EQ(read_file(outside), std::string(copy.begin(), copy.end()));
    }
    EXPECT_EQ(receiver::ExitCode, c.status);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  receiver::reset_output_calls();
}

// The ZCRC request is repeated when the answer is spoilt or the offer comes
// again, at most three times; without an answer the copy is taken as
// differing.
TEST_F(ZmodemReceiver, ResumeRequestIsRepeated) {
  write_here("part", slice(kFile, 0, 600));
  const Bytes answer = sender_.header(kZcrc, wire::crc32_of(slice(kFile, 0, 600)));
  Bytes spoilt = answer;
  spoilt[3] = 0x0c;  // the type byte changed: the header CRC fails
  const Bytes offer = sender_.offer("part", "1000 0 0", ZCRESUM);
  EXPECT_EQ(run_session(offer + spoilt + offer + answer + sender_.stream(600, kFile) + Sender::finish()), OK);
  EXPECT_TRUE(same_bytes(
      zrinit() + crc_request(601) + crc_request(601) + crc_request(601) + rpos(600) + zrinit() + zfin(), out_));
  EXPECT_TRUE(same_bytes(kFile, file("part")));
}

TEST_F(ZmodemReceiver, ResumeRequestUnansweredLeavesTheCopy) {
  write_here("part", slice(kFile, 0, 600));
  EXPECT_EQ(run(sender_.offer("part", "1000 0 0", ZCRESUM), one_file), ZSKIP);
  EXPECT_TRUE(same_bytes(zrinit() + crc_request(601) + crc_request(601) + crc_request(601), out_));
  EXPECT_TRUE(same_bytes(slice(kFile, 0, 600), file("part")));
  EXPECT_EQ(receiver::InitHeaderType, ZSKIP);
}

// A sender that cancels while the receiver waits for its CRC ends the file:
// the partial copy is not touched, even under -y.
TEST_F(ZmodemReceiver, CancelDuringTheResumeRequestKeepsTheCopy) {
  receiver::OverwriteFiles = 1;
  write_here("part", slice(kFile, 0, 600));
  const Bytes cancel = {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
                        0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08};
  EXPECT_EQ(run(sender_.offer("part", "1000 0 0", ZCRESUM) + cancel, one_file), ERROR);
  EXPECT_TRUE(same_bytes(zrinit() + crc_request(601), out_));
  EXPECT_TRUE(same_bytes(slice(kFile, 0, 600), file("part")));
}

}  // namespace
