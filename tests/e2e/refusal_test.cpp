// SPDX-License-Identifier: MIT
// A receiver's refusal heard by the sender, as a user sees it: kw on a
// port, gw at the far end in helper mode (as a far shell or a network
// helper runs it).  A file gw cannot take is refused with its reason in
// gw's ZSKIP, and kw's line says so and its status is not 0; the rules for
// an existing file still skip a file plainly.  gw on a port it opens itself
// sends the protocol's ZSKIP, which kw hears as a plain skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/handed_line.h"
#include "tests/support/run_program.h"
#include "tests/support/wire.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;
constexpr int ZSKIP = 5;

struct RefusalCase {
  const char* name;
  std::vector<std::string> kw_args;  // before the file names
  std::vector<std::string> files;    // as kw is given them (in its directory)
  const char* here;                  // what gw's directory holds of "f" before: "", "dir", "other", "part"
  const char* kw_line;               // kw's line, up to the count
  int kw_status;
  const char* gw_line;  // gw's line, up to the count
  int gw_status;
  uint8_t reason;  // the code the ZSKIP carries (0: none sent)
};

TEST(Refusal, ReceiversReasonReachesTheSender) {
  const std::string data = random_bytes(5000, 51);
  const std::string absolute = make_temp_dir() + "/f";
  write_file(absolute, data);
  const RefusalCase cases[] = {
      {.name = "a name refused",
       .kw_args = {"-f"},
       .files = {absolute, "f"},
       .here = "",
       .kw_line = ": refused by the receiver (its name may not be written there), 0 bytes",
       .kw_status = 1,
       .gw_line = ": failed (absolute file name), 0 bytes",
       .gw_status = 128,
       .reason = 1},
      {.name = "an output that cannot be created",
       .kw_args = {"-y"},
       .files = {"f"},
       .here = "dir",
       .kw_line = "kw: f: refused by the receiver (its name there is not a regular file), 0 bytes",
       .kw_status = 1,
       .gw_line = "gw: f: failed (not a regular file), 0 bytes",
       .gw_status = 128,
       .reason = 3},
      {.name = "a resumed copy that differs",
       .kw_args = {"-r"},
       .files = {"f"},
       .here = "other",
       .kw_line = "kw: f: refused by the receiver (its copy differs), 0 bytes",
       .kw_status = 1,
       .gw_line = "gw: f: failed (the copy here differs from the sender's file), 0 bytes",
       .gw_status = 128,
       .reason = 12},
      {.name = "a resumed copy that matches",
       .kw_args = {"-r"},
       .files = {"f"},
       .here = "part",
       .kw_line = "kw: f: resumed at 1000, sent the rest, 4000 bytes",
       .kw_status = 0,
       .gw_line = "gw: f: arrived, 4000 bytes",
       .gw_status = 0,
       .reason = 0},
      {.name = "resume asked, nothing there",
       .kw_args = {"-r"},
       .files = {"f"},
       .here = "",
       .kw_line = "kw: f: sent whole, 5000 bytes",
       .kw_status = 0,
       .gw_line = "gw: f: arrived, 5000 bytes",
       .gw_status = 0,
       .reason = 0},
      {.name = "an existing file without -y: a plain skip",
       .kw_args = {},
       .files = {"f"},
       .here = "other",
       .kw_line = "kw: f: skipped by the receiver, 5000 bytes",
       .kw_status = 0,
       .gw_line = "gw: f: skipped, 0 bytes",
       .gw_status = 0,
       .reason = 0},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string near = make_temp_dir(), far = make_temp_dir();
    write_file(near + "/f", data);
    const std::string other = random_bytes(1000, 52);
    if (std::string(c.here) == "dir") {
      ASSERT_EQ(mkdir((far + "/f").c_str(), 0755), 0);
    }
    if (std::string(c.here) == "other") write_file(far + "/f", other);
    if (std::string(c.here) == "part") write_file(far + "/f", data.substr(0, 1000));
    auto line = open_handed_line(LineKind::Pipes, true);
    Program gw = start_helper(kBin + "/gw", {"-P", "-"}, *line, far);
    std::vector<std::string> args = {"-P", line->far.slave_path};
    args.insert(args.end(), c.kw_args.begin(), c.kw_args.end());
    args.insert(args.end(), c.files.begin(), c.files.end());
    ProgramResult kw = run_program(kBin + "/kw", args, near);
    ProgramResult r = wait_program(gw, 10000);
    EXPECT_EQ(kw.status, c.kw_status) << kw.err;
    EXPECT_NE(kw.err.find(c.kw_line), std::string::npos) << kw.err;
    EXPECT_EQ(r.status, c.gw_status) << r.err;
    EXPECT_NE(r.err.find(c.gw_line), std::string::npos) << r.err;
    std::vector<wire::Header> skips;
    for (const wire::Header& h : wire::hex_headers(written_by_helper(*line))) {
      if (h.type == ZSKIP) skips.push_back(h);
    }
    if (c.reason != 0) {
      ASSERT_EQ(skips.size(), 1u);
      EXPECT_EQ(skips[0].b[0], c.reason);
      EXPECT_EQ(skips[0].b[1], 0xA5);
      EXPECT_EQ(skips[0].b[2], 0x5A);
    }
    for (const wire::Header& h : skips) {
      if (c.reason == 0) {
        EXPECT_EQ(h.b[0] | h.b[1] | h.b[2], 0) << "the protocol's ZSKIP";
      }
    }
    const std::string there = read_file(far + "/f");
    if (c.files.size() > 1) {
      EXPECT_EQ(there, data) << "the session went on with the next file";
    } else if (std::string(c.here) == "other") {
      EXPECT_EQ(there, other) << "the copy there as it was";
    } else if (c.kw_status == 0) {
      EXPECT_EQ(there, data);
    }
    close_handed_line(*line);
  }
}

// A write that fails part way (here gw's file-size limit): gw says why in
// a ZSKIP before it cancels the transfer, and kw's line gives the reason;
// the file was not sent (status 1).
TEST(Refusal, FileThatFailsAtTheReceiverSaysWhy) {
  const std::string near = make_temp_dir(), far = make_temp_dir();
  write_file(near + "/big", random_bytes(300000, 53));
  auto line = open_handed_line(LineKind::Pipes, true);
  Program gw = start_helper("/bin/sh", {"-c", "ulimit -f 64 && exec " + kBin + "/gw -P -"}, *line, far);
  ProgramResult kw = run_program(kBin + "/kw", {"-P", line->far.slave_path, "big"}, near);
  ProgramResult r = wait_program(gw, 10000);
  EXPECT_EQ(kw.status, 1) << kw.err;
  EXPECT_NE(kw.err.find("kw: big: failed at the receiver (larger than its file-size limit), "), std::string::npos)
      << kw.err;
  EXPECT_EQ(r.status, 128) << r.err;
  EXPECT_NE(r.err.find("gw: cannot write big: File too large"), std::string::npos) << r.err;
  close_handed_line(*line);
}

// gw on a port it opens itself, with only the protocol's options: its ZSKIP
// is the protocol's, and kw takes it as a plain skip, as before.
TEST(Refusal, ProtocolsZskipIsAPlainSkip) {
  const std::string near = make_temp_dir(), far = make_temp_dir();
  const std::string absolute = near + "/f";
  write_file(absolute, random_bytes(3000, 54));
  harness::Outcome o = harness::transfer({"-T", far + "/trace"}, {"kw", {"-f", absolute}, near}, {"gw", {}, far});
  EXPECT_EQ(o.sender.status, 0) << o.sender.err;
  EXPECT_NE(o.sender.err.find(": skipped by the receiver, 3000 bytes"), std::string::npos) << o.sender.err;
  EXPECT_EQ(o.receiver.status, 128) << o.receiver.err;
  bool skipped = false;
  for (const wire::Header& h : wire::hex_headers(harness::bytes(read_file(far + "/trace.ab")))) {
    if (h.type != ZSKIP) continue;
    skipped = true;
    EXPECT_EQ(h.b[0] | h.b[1] | h.b[2], 0);
  }
  EXPECT_TRUE(skipped);
}

}  // namespace
