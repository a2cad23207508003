// SPDX-License-Identifier: MIT
// The input file's system calls made to fail one at a time (InputSystem), on
// a real file: a read that fails part way fails the file and says so, and
// never passes for the end of the data; a seek that fails fails the file with
// the line of the ZRPOS it answers; a close that fails changes nothing; a
// call a signal interrupted is made again.
#include "sender/input_file.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "sender/xysend.h"
#include "tests/sender/xysend_player.h"
#include "tests/sender/zmodem_fixture.h"

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, 0);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

// The stand-ins for the system's calls; Reads counts the reads made, and
// from read FailingRead on they fail.
int Reads = 0;
int FailingRead = 0;

ssize_t fail(int error) {
  errno = error;
  return -1;
}
ssize_t later_reads_fail(int fd, void* data, std::size_t size) {
  return ++Reads < FailingRead ? read(fd, data, size) : fail(EIO);
}
// The first read hands over 100 bytes, every later one fails.
ssize_t short_read_then_failure(int fd, void* data, std::size_t size) {
  return ++Reads == 1 ? read(fd, data, size < 100 ? size : 100) : fail(EIO);
}
// The first read is interrupted by a signal before it takes anything.
ssize_t first_read_interrupted(int fd, void* data, std::size_t size) {
  return ++Reads == 1 ? fail(EINTR) : read(fd, data, size);
}
off_t seek_fails(int, off_t, int) { return static_cast<off_t>(fail(ESPIPE)); }
// The descriptor is released, as the system's close does whatever it returns.
int close_fails(int fd) {
  close(fd);
  return static_cast<int>(fail(EIO));
}

struct ZmodemFault {
  const char* name;
  void (*install)();
  int failing_read;     // for later_reads_fail
  uint32_t start;       // the receiver's ZRPOS that starts the data
  uint32_t later_rpos;  // answered to the first ZCRCW in place of ZACK; 0 none
  int result;
  std::string message;    // on standard error; "" none
  std::size_t delivered;  // data bytes that reached the receiver
  bool eof;               // a ZEOF came
  bool closed;            // the input is closed afterwards
};

// 3000 bytes at 2400 bit/s: 512-byte subpackets, a ZCRCW every 1024.
TEST_F(ZSender, InputFailuresFailTheFile) {
  const ZmodemFault cases[] = {
      {.name = "a read fails part way",
       .install = [] { sender::InputSystem.read = later_reads_fail; },
       .failing_read = 3,
       .start = 0,
       .later_rpos = 0,
       .result = ERROR,
       .message = "\r\nkw: read error on the input file\r\n",
       .delivered = 1024,
       .eof = false,
       .closed = true},
      {.name = "a short read, then a failure",
       .install = [] { sender::InputSystem.read = short_read_then_failure; },
       .failing_read = 0,
       .start = 0,
       .later_rpos = 0,
       .result = ERROR,
       .message = "\r\nkw: read error on the input file\r\n",
       .delivered = 0,
       .eof = false,
       .closed = true},
      {.name = "an interrupted read is made again",
       .install = [] { sender::InputSystem.read = first_read_interrupted; },
       .failing_read = 0,
       .start = 0,
       .later_rpos = 0,
       .result = OK,
       .message = "",
       .delivered = 3000,
       .eof = true,
       .closed = true},
      // The offer fails before the data phase: the input stays as it is, and
      // the run ends.
      {.name = "the seek to the first ZRPOS fails",
       .install = [] { sender::InputSystem.lseek = seek_fails; },
       .failing_read = 0,
       .start = 5,
       .later_rpos = 0,
       .result = ERROR,
       .message = "\r\nkw: cannot go to offset 5 of the input: it is not a file that can be read again\r\n",
       .delivered = 0,
       .eof = false,
       .closed = false},
      {.name = "the seek back to a later ZRPOS fails",
       .install = [] { sender::InputSystem.lseek = seek_fails; },
       .failing_read = 0,
       .start = 0,
       .later_rpos = 100,
       .result = ERROR,
       .message = "\r\nkw: cannot go back to offset 100 of the input: it cannot be read again\r\n",
       .delivered = 1024,
       .eof = false,
       .closed = true},
      {.name = "the close fails",
       .install = [] { sender::InputSystem.close = close_fails; },
       .failing_read = 0,
       .start = 0,
       .later_rpos = 0,
       .result = OK,
       .message = "",
       .delivered = 3000,
       .eof = true,
       .closed = true},
  };
  for (const ZmodemFault& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Reads = 0;
    FailingRead = c.failing_read;
    c.install();
    offer_session(pattern(3000));
    wire_.wait_ms = 200;  // the sender answers at once; a longer quiet is its end
    zwire::Header offer = wire_.header();
    ASSERT_EQ(offer.type, ZFILE);
    (void)wire_.subpacket(offer.format == 'C');
    answer_at(ZRPOS, c.start);
    // The receiver's side, no more than the sender sends: the data counted,
    // each ZCRCW answered, ZEOF answered with ZRINIT.
    std::size_t delivered = 0;
    bool eof = false;
    bool repositioned = false;
    for (zwire::Header h = wire_.header(); h.good() && !eof; h = wire_.header()) {
      if (h.type == ZEOF) {
        eof = true;
        answer(ZRINIT, 0, 0, 0, CANFDX | CANOVIO | CANFC32);
        break;
      }
      uint32_t pos = h.pos();
      for (zwire::Subpacket s = wire_.subpacket(h.format == 'C'); s.good(); s = wire_.subpacket(h.format == 'C')) {
        delivered += s.data.size();
        pos += static_cast<uint32_t>(s.data.size());
        if (s.end == ZCRCW && c.later_rpos != 0 && !repositioned) {
          repositioned = true;
          answer_at(ZRPOS, c.later_rpos);
        } else if (s.end == ZCRCW) {
          answer_at(ZACK, pos);
        }
        if (s.end == ZCRCW || s.end == ZCRCE) break;
      }
    }
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(eof, c.eof) << "a ZEOF only after all of the data";
    EXPECT_EQ(err_, c.message);
    EXPECT_EQ(sender::InputFile == nullptr, c.closed);
    wire_.wait_ms = 3000;
    sender::reset_input_calls();
  }
}

struct BlockFault {
  const char* name;
  bool ascii;
  int failing_read;    // for later_reads_fail
  std::size_t blocks;  // data blocks that reached the receiver
};

// XMODEM over a 300-byte file in 128-byte blocks: a read that fails is never
// taken for the end of the data, and no EOT follows it.  In ASCII mode the
// first read takes the whole file and the failure comes where the end would.
TEST_F(ZSender, InputReadFailureSendsNoEot) {
  const BlockFault cases[] = {
      {.name = "binary, part way", .ascii = false, .failing_read = 3, .blocks = 2},
      {.name = "ASCII, where the end would come", .ascii = true, .failing_read = 2, .blocks = 3},
  };
  for (const BlockFault& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    Reads = 0;
    FailingRead = c.failing_read;
    sender::AsciiMode = c.ascii;
    ASSERT_TRUE(sender::open_input(make_file("blocks", std::string(300, 'b')).c_str()));
    sender::InputSystem.read = later_reads_fail;
    run([] { return sender::wctx(300); });
    player::send(master(), {player::kNak});
    std::size_t blocks = 0;
    for (player::Block b = player::read_block(master(), false, 200); b.lead == player::kSoh;
         b = player::read_block(master(), false, 200)) {
      ++blocks;
      player::send(master(), {player::kAck});
    }
    EXPECT_EQ(finish(), ERROR);
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(err_, "\r\nkw: read error on the input file\r\n");
    sender::close_input();
    sender::reset_input_calls();
  }
}

}  // namespace
