// SPDX-License-Identifier: MIT
// The local receiver of the real kw: a far end plays the command's receiver
// over a pseudo-terminal and answers the command with ZRQINIT, then plays a
// sender to whatever kw starts on the line.  kw starts the gw beside its own
// executable, whatever PATH holds or the name it was started under, and
// that gw refuses every command; the notice that no file could be opened
// starts nothing; without a gw beside it kw fails the command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/vocabulary.h"
#include "tests/sender/zmodem_wire.h"
#include "tests/support/hexdump.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"
#include "tests/support/wire.h"

namespace {

using Bytes = wire::Bytes;
using wire::operator+;

const std::string kBin = KWGW_BIN_DIR;
constexpr uint8_t kCaps = CANFDX | CANOVIO | CANFC32;

Bytes hex(int type, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
  return wire::hex_header(type, b0, b1, b2, b3);
}

// A file's information: its name, a NUL, the text and its NUL.
Bytes info(const std::string& name, const std::string& text) { return wire::text(name) + wire::text(text); }

// A far end on the master of a pseudo-terminal, kw on its slave.
class FarEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = open_pty_pair();
    wire_ = zwire::Reader::from_fd(pair_.master);
    dir_ = make_temp_dir();
    // gw on PATH runs every command: it must not be the one that starts.
    const char* path = std::getenv("PATH");
    path_ = "PATH=" + kBin + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }
  void TearDown() override { close_pty_pair(pair_); }

  // kw (the file `program`, started as `argv0`) with `args`, in dir_.
  void start(const std::string& program, const std::vector<std::string>& args, const std::string& argv0 = "kw") {
    std::vector<std::string> all = {"-P", pair_.slave_path, "-t", "10"};
    all.insert(all.end(), args.begin(), args.end());
    kw_ = start_program(program, all, dir_, {path_}, argv0);
  }
  // The next header, which must be a good one of `type`.
  zwire::Header expect(int type) {
    zwire::Header h = wire_.header();
    EXPECT_TRUE(h.good()) << "format " << h.format << " type " << h.type;
    EXPECT_EQ(h.type, type);
    return h;
  }
  // kw's ZRQINIT and ZRINIT answered, and its ZCOMMAND read: the command
  // sent with `args` goes out.
  void command_sent(const std::vector<std::string>& args) {
    start(kBin + "/kw", args);
    expect(ZRQINIT);
    write_all(pair_.master, hex(ZRINIT, 0, 0, 0, kCaps));
    zwire::Header h = expect(ZCOMMAND);
    EXPECT_TRUE(wire_.subpacket(h.format == 'C').good());
  }
  // The command done: ZCOMPL with `code`, kw's ZFIN answered, its "OO".
  void complete(uint8_t code) {
    write_all(pair_.master, hex(ZCOMPL, code));
    expect(ZFIN);
    write_all(pair_.master, hex(ZFIN));
    EXPECT_TRUE(same_bytes(Bytes{'O', 'O'}, wire_.raw(2)));
  }
  // The local receiver's end: ZFIN from the played sender, gw's ZFIN, "OO",
  // and gw gone before the far end speaks to kw again.
  void end_local_session() {
    write_all(pair_.master, hex(ZFIN));
    expect(ZFIN);
    write_all(pair_.master, Bytes{'O', 'O'});
    const std::string children = "/proc/" + std::to_string(kw_.pid) + "/task/" + std::to_string(kw_.pid) + "/children";
    EXPECT_TRUE(wait_for::until([&] { return wait_for::contents(children).empty(); }, 5000));
  }

  PtyPair pair_;
  zwire::Reader wire_{nullptr};
  std::string dir_, path_;
  Program kw_;
};

// The far command's sender sends a command to the gw that kw started: it is
// refused as restricted mode refuses one (ZCOMPL -1) and nothing runs.
TEST_F(FarEnd, LocalReceiverRefusesCommands) {
  const std::string marker = dir_ + "/ran";
  command_sent({"-c", "kw file"});
  write_all(pair_.master, hex(ZRQINIT));
  zwire::Header h = expect(ZRINIT);
  EXPECT_EQ(h.b[3], kCaps) << "gw's own announcement";
  write_all(pair_.master, wire::bin_header(ZCOMMAND, 0, 0, 0, 0) + wire::subpacket(wire::text("id > " + marker)));
  h = expect(ZCOMPL);
  EXPECT_EQ(h.pos(), 0xFFFFFFFFu);
  end_local_session();
  complete(0);
  ProgramResult r = wait_program(kw_, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the far end's command ran here";
}

// kw started through a symbolic link in another directory, which holds a gw
// of its own, first on PATH: the gw beside kw's real file receives, into
// kw's directory, under the receiver's rules (an existing file is kept).
TEST_F(FarEnd, LocalReceiverIsTheOneBesideTheRealFile) {
  const std::string links = make_temp_dir();
  ASSERT_EQ(symlink((kBin + "/kw").c_str(), (links + "/kw").c_str()), 0);
  write_file(links + "/gw", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n");
  ASSERT_EQ(chmod((links + "/gw").c_str(), 0755), 0);
  path_ = "PATH=" + links + ":" + path_.substr(std::string("PATH=").size());
  write_file(dir_ + "/kept.txt", "mine\n");
  start(links + "/kw", {"-c", "kw got.txt kept.txt"});
  expect(ZRQINIT);
  write_all(pair_.master, hex(ZRINIT, 0, 0, 0, kCaps));
  zwire::Header h = expect(ZCOMMAND);
  EXPECT_TRUE(wire_.subpacket(h.format == 'C').good());
  write_all(pair_.master, hex(ZRQINIT));
  expect(ZRINIT);
  const Bytes data = wire::text("far data\n", false);
  write_all(pair_.master, wire::bin_header(ZFILE, 0, 0, 0, 0) + wire::subpacket(info("got.txt", "9 0 100644")));
  EXPECT_EQ(expect(ZRPOS).pos(), 0u);
  write_all(pair_.master, wire::bin_header(ZDATA, 0, 0, 0, 0) + wire::subpacket(data, 'h') +
                              wire::bin_header(ZEOF, static_cast<uint8_t>(data.size()), 0, 0, 0));
  expect(ZRINIT);
  write_all(pair_.master, wire::bin_header(ZFILE, 0, 0, 0, 0) + wire::subpacket(info("kept.txt", "3 0 100644")));
  expect(ZSKIP);
  end_local_session();
  complete(0);
  ProgramResult r = wait_program(kw_, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ + "/got.txt"), "far data\n");
  EXPECT_EQ(read_file(dir_ + "/kept.txt"), "mine\n");
  EXPECT_NE(access((links + "/ran").c_str(), F_OK), 0) << "the gw beside the link ran";
}

// kw's own notice that no file could be opened: a ZRQINIT to it starts no
// receiver; the notice goes out again and the run ends as before.
TEST_F(FarEnd, NoticeStartsNoReceiver) {
  start(kBin + "/kw", {"missing"});
  expect(ZRQINIT);
  write_all(pair_.master, hex(ZRINIT, 0, 0, 0, kCaps));
  zwire::Header h = expect(ZCOMMAND);
  EXPECT_TRUE(wire_.subpacket(h.format == 'C').good());
  write_all(pair_.master, hex(ZRQINIT));
  h = expect(ZCOMMAND);
  EXPECT_TRUE(wire_.subpacket(h.format == 'C').good());
  complete(0);
  ProgramResult r = wait_program(kw_, 10000);
  EXPECT_EQ(r.status, 1) << r.err;
}

// A kw with no gw beside it says so in one line and fails the command.
TEST_F(FarEnd, NoReceiverBesideFailsTheCommand) {
  const std::string alone = make_temp_dir();
  write_file(alone + "/kw", read_file(kBin + "/kw"));
  ASSERT_EQ(chmod((alone + "/kw").c_str(), 0755), 0);
  start(alone + "/kw", {"-c", "kw file"});
  expect(ZRQINIT);
  write_all(pair_.master, hex(ZRINIT, 0, 0, 0, kCaps));
  zwire::Header h = expect(ZCOMMAND);
  EXPECT_TRUE(wire_.subpacket(h.format == 'C').good());
  write_all(pair_.master, hex(ZRQINIT));
  ProgramResult r = wait_program(kw_, 10000);
  EXPECT_EQ(r.status, 128) << r.err;
  EXPECT_NE(r.err.find("kw: cannot start the receiver " + alone + "/gw: No such file or directory\r\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
