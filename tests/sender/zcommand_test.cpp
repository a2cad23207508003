// SPDX-License-Identifier: MIT
// The sender's command mode and session end against a receiver played on a
// pseudo-terminal: the ZCOMMAND frame, the answers to it, ZCOMPL and its
// completion code, ZFIN and "OO".  The waits of 10 seconds are in
// tests/sender_script.
#include "sender/zcommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sender/local_receiver.h"
#include "tests/sender/zmodem_fixture.h"
#include "tests/support/hexdump.h"

namespace {

using Bytes = zwire::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes hex(int type, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
  return wire::hex_header(type, b0, b1, b2, b3);
}

Bytes bad_crc(int type) {
  Bytes h = hex(type);
  h[17] = h[17] == '0' ? '1' : '0';
  return h;
}

Bytes times(const Bytes& b, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

class ZCommand : public ZSender {
 protected:
  // The command of the options, after the receiver's ZRINIT.
  void run_command(const std::vector<std::string>& args, sender::CommandOrigin origin = sender::CommandOrigin::User) {
    options(args, "");
    run([origin] {
      int r = sender::get_receiver_init();
      if (r != OK) return r;
      return sender::send_command(sender::CommandText, std::strlen(sender::CommandText) + 1, origin);
    });
    zrinit();
  }
  // A ZCOMMAND frame; its header's ZF0 and its subpacket's data.
  void expect_command(uint8_t zf0, const Bytes& text) {
    zwire::Header h = header();
    EXPECT_EQ(h.type, ZCOMMAND);
    EXPECT_EQ(h.format, 'C');
    EXPECT_EQ(h.b[0], 0);
    EXPECT_EQ(h.b[1], 0);
    EXPECT_EQ(h.b[2], 0);
    EXPECT_EQ(h.b[3], zf0);
    zwire::Subpacket s = subpacket(h.format);
    EXPECT_EQ(s.end, ZCRCW);
    EXPECT_TRUE(same_bytes(text, s.data));
  }
  // Headers until the line is quiet: the commands, counted, and the ZFIN
  // that ends the session after a ZCOMPL.
  int commands_until_quiet(bool* zfin) {
    int n = 0;
    *zfin = false;
    wire_.wait_ms = 150;
    for (zwire::Header h; (h = wire_.header()).format != 0;) {
      if (h.type == ZFIN && h.format == 'B') {
        *zfin = true;
        answer(ZFIN);
        EXPECT_TRUE(same_bytes(Bytes{'O', 'O'}, wire_.raw(2)));
        continue;
      }
      EXPECT_EQ(h.type, ZCOMMAND);
      (void)subpacket(h.format);
      ++n;
    }
    wire_.wait_ms = 3000;
    return n;
  }
};

// The command with its NUL in one ZCRCW subpacket, ZF0 ZCACK1 with -i; the
// completion code becomes ExitCode, and the session ends with ZFIN, ZFIN
// from the receiver and "OO".
TEST_F(ZCommand, CommandAndCompletionCode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint8_t zf0;
    uint8_t code[4];
    int exit_code;
  } cases[] = {
      {"-c, completion 3", {"-c", "ls -l"}, 0, {3, 0, 0, 0}, 3},
      {"-i, completion 3", {"-i", "ls -l"}, ZCACK1, {3, 0, 0, 0}, 3},
      {"-c, completion 0", {"-c", "ls -l"}, 0, {0, 0, 0, 0}, 0},
      {"-c, completion 255", {"-c", "ls -l"}, 0, {255, 0, 0, 0}, 255},
      // Codes that are no exit status: never 0, whatever their low byte.
      {"-c, completion 256", {"-c", "ls -l"}, 0, {0, 1, 0, 0}, 255},
      {"-c, completion 512", {"-c", "ls -l"}, 0, {0, 2, 0, 0}, 255},
      {"-c, completion 0x80000000", {"-c", "ls -l"}, 0, {0, 0, 0, 0x80}, 255},
      {"-c, completion -1 (nothing ran)", {"-c", "ls -l"}, 0, {0xff, 0xff, 0xff, 0xff}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    run_command(c.args);
    expect_command(c.zf0, wire::text("ls -l"));
    answer(ZCOMPL, c.code[0], c.code[1], c.code[2], c.code[3]);
    EXPECT_TRUE(same_bytes(hex(ZFIN), wire_.raw(hex(ZFIN).size())));
    answer(ZFIN);
    EXPECT_TRUE(same_bytes(Bytes{'O', 'O'}, wire_.raw(2)));
    EXPECT_EQ(finish(), OK);
    EXPECT_EQ(sender::ExitCode, c.exit_code);
    EXPECT_EQ(ReadTimeout, 100) << "left at 10 seconds";
    EXPECT_TRUE(wire_.rest(30).empty());
  }
}

// What the receiver answers to the command, and how often the command goes
// out in all before the exchange ends.
TEST_F(ZCommand, AnswersToTheCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Bytes answers;
    int commands;
    int result;
  } cases[] = {
      {"ZRINIT again and again: listened through",
       {"-c", "ls"},
       cat({times(hex(ZRINIT, 0, 0, 0, 0x23), 3), hex(ZCOMPL)}),
       1,
       OK},
      {"ZSKIP", {"-c", "ls"}, hex(ZSKIP), 1, ERROR},
      {"ZRPOS", {"-c", "ls"}, hex(ZRPOS), 1, ERROR},
      {"ZFIN", {"-c", "ls"}, hex(ZFIN), 1, ERROR},
      {"ZABORT", {"-c", "ls"}, hex(ZABORT), 1, ERROR},
      {"cancel", {"-c", "ls"}, Bytes(8, 0x18), 1, ERROR},
      {"eleven bad headers", {"-c", "ls"}, cat({times(bad_crc(ZCOMPL), 11), hex(ZCOMPL)}), 12, OK},
      {"twelve bad headers", {"-c", "ls"}, times(bad_crc(ZCOMPL), 12), 12, ERROR},
      {"-C 0: one bad header", {"-C", "0", "-c", "ls"}, bad_crc(ZCOMPL), 1, ERROR},
      {"twenty stray headers", {"-c", "ls"}, cat({times(hex(ZNAK), 20), hex(ZCOMPL)}), 21, OK},
      {"twenty-one stray headers", {"-c", "ls"}, times(hex(ZNAK), 21), 21, ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    run_command(c.args);
    write_all(master(), c.answers);
    bool zfin = false;
    EXPECT_EQ(commands_until_quiet(&zfin), c.commands);
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(zfin, c.result == OK) << "the session ends after a ZCOMPL";
  }
}

// A ZRQINIT while the user's command runs (the command started a sender
// over there): the gw beside this program's own executable is run, not one
// on PATH and not through the shell, with the line handed over and "-R",
// and waited for; then the exchange goes on.  For the notice that no file
// could be opened nothing runs: the ZRQINIT is an answer that fits nothing
// and the notice goes out again.  Without a gw beside it the command fails
// with one line.  Stand-in gws record their arguments.
std::string OwnDirectory;  // where own_path says this program lies
bool own_path_in_test_directory(char* path, std::size_t size) {
  std::snprintf(path, size, "%s/kw", OwnDirectory.c_str());
  return true;
}

TEST_F(ZCommand, ZrqinitRunsTheLocalReceiver) {
  struct Case {
    const char* name;
    sender::CommandOrigin origin;
    bool gw_beside;
    const char* ran;  // what the gw beside recorded, or nullptr
    int commands;     // ZCOMMAND frames sent in all
    int result;
    const char* message;  // part of what the sender says, or nullptr
  } cases[] = {
      {"the user's command", sender::CommandOrigin::User, true, "3:-P - -R\n", 1, OK, nullptr},
      {"the notice that no file opened", sender::CommandOrigin::Notice, true, nullptr, 2, OK, nullptr},
      {"no gw beside", sender::CommandOrigin::User, false, nullptr, 1, ERROR, "kw: cannot start the receiver "},
  };
  std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    OwnDirectory = make_temp_dir();
    std::string on_path = make_temp_dir();
    std::string stand_in = "#!/bin/sh\necho \"$#:$*\" > \"$(dirname \"$0\")/ran\"\n";
    for (const std::string& dir : {OwnDirectory, on_path}) {
      if (dir == OwnDirectory && !c.gw_beside) continue;
      write_file(dir + "/gw", stand_in);
      ASSERT_EQ(chmod((dir + "/gw").c_str(), 0755), 0);
    }
    setenv("PATH", (on_path + ":" + old_path).c_str(), 1);
    sender::LocalReceiverSystem.own_path = own_path_in_test_directory;
    Verbose = 3;
    run_command({"-c", "kw file"}, c.origin);
    expect_command(0, wire::text("kw file"));
    answer(ZRQINIT);
    if (c.ran != nullptr) {
      for (int i = 0; i < 200 && access((OwnDirectory + "/ran").c_str(), F_OK) != 0; ++i) usleep(10000);
      EXPECT_TRUE(wire_.rest(100).empty()) << "nothing on the line from the local receiver";
    }
    if (c.result == OK) answer(ZCOMPL);
    bool zfin = false;
    EXPECT_EQ(commands_until_quiet(&zfin) + 1, c.commands);
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(zfin, c.result == OK);
    setenv("PATH", old_path.c_str(), 1);
    if (c.ran != nullptr) {
      EXPECT_EQ(read_file(OwnDirectory + "/ran"), c.ran) << "gw on the line handed over, commands refused";
      EXPECT_NE(err_.find("******** GW *******\n"), std::string::npos);
      EXPECT_NE(err_.find("******** KW *******\n"), std::string::npos);
      EXPECT_LT(err_.find("******** GW *******"), err_.find("******** KW *******"));
    } else {
      EXPECT_NE(access((OwnDirectory + "/ran").c_str(), F_OK), 0) << "no receiver ran";
    }
    EXPECT_NE(access((on_path + "/ran").c_str(), F_OK), 0) << "the gw on PATH never runs";
    if (c.message != nullptr) {
      EXPECT_NE(err_.find(c.message + OwnDirectory + "/gw: No such file or directory\r\n"), std::string::npos) << err_;
    }
  }
}

// end_session: ZFIN until the receiver's ZFIN, then "OO"; a cancel or
// silence ends it without.
TEST_F(ZCommand, SessionEnd) {
  struct Case {
    const char* name;
    Bytes answers;
    Bytes sent;
  } cases[] = {
      {"ZFIN", hex(ZFIN), cat({hex(ZFIN), {'O', 'O'}})},
      {"ZNAK, then ZFIN", cat({hex(ZNAK), hex(ZFIN)}), cat({hex(ZFIN), hex(ZFIN), {'O', 'O'}})},
      {"ZRINIT, ZACK, then ZFIN", cat({hex(ZRINIT), hex(ZACK), hex(ZFIN)}),
       cat({hex(ZFIN), hex(ZFIN), hex(ZFIN), {'O', 'O'}})},
      {"cancel", Bytes(8, 0x18), hex(ZFIN)},
      {"silence", {}, hex(ZFIN)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    write_all(master(), c.answers);
    run([] {
      sender::end_session();
      return OK;
    });
    EXPECT_EQ(finish(), OK);
    EXPECT_TRUE(same_bytes(c.sent, wire_.rest(50)));
  }
}

// kw -c as a user runs it: the completion code is its exit status; a code
// that cannot be one ends it with 255, never with its low byte (0 for 256).
TEST(CommandProgram, ExitsWithTheCompletionCode) {
  struct Case {
    uint8_t code[4];
    int status;
  } cases[] = {{{3, 0, 0, 0}, 3}, {{0, 1, 0, 0}, 255}, {{0, 2, 0, 0}, 255}, {{0, 0, 0, 0x80}, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    PtyPair pair = open_pty_pair();
    std::string dir = make_temp_dir();
    Program kw = start_program(std::string(KWGW_BIN_DIR) + "/kw", {"-P", pair.slave_path, "-t", "10", "-c", "ls -l"},
                               dir);
    zwire::Reader wire = zwire::Reader::from_fd(pair.master);
    zwire::Header h = wire.header();
    EXPECT_EQ(h.type, ZRQINIT);
    EXPECT_EQ(h.b[3], ZCOMMAND);
    EXPECT_TRUE(same_bytes(wire::text("gw\r", false), h.before));
    write_all(pair.master, hex(ZRINIT, 0, 0, 0, 0x23));
    h = wire.header();
    EXPECT_EQ(h.type, ZCOMMAND);
    zwire::Subpacket s = wire.subpacket(h.format == 'C');
    EXPECT_TRUE(s.good());
    EXPECT_TRUE(same_bytes(wire::text("ls -l"), s.data));
    write_all(pair.master, hex(ZCOMPL, c.code[0], c.code[1], c.code[2], c.code[3]));
    h = wire.header();
    EXPECT_EQ(h.type, ZFIN);
    write_all(pair.master, hex(ZFIN));
    EXPECT_TRUE(same_bytes(Bytes{'O', 'O'}, wire.raw(2)));
    ProgramResult r = wait_program(kw, 10000);
    EXPECT_EQ(r.status, c.status) << r.err;
    close_pty_pair(pair);
  }
}

}  // namespace
