// SPDX-License-Identifier: MIT
// The sender's ZMODEM session start and file offer, against a receiver
// played on a pseudo-terminal: what the ZRINIT makes of the lengths, the
// window, the CRC and the escaping; the answers to what comes before the
// ZRINIT; the ZFILE header and its subpacket; ZCRC; the answers to ZFILE.
#include "sender/zsession.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/sender/zmodem_fixture.h"
#include "tests/support/hexdump.h"

namespace {

using Bytes = zwire::Bytes;

constexpr int kFlags = CANFDX | CANOVIO | CANFC32;  // 0x23, what the receivers of this system offer

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The lengths and settings that one ZRINIT leaves, nothing sent in answer.
struct InitCase {
  const char* name;
  std::vector<std::string> args;
  int flags;
  unsigned offered;  // buffer length in the ZRINIT
  unsigned rxbuflen;
  int blklen;
  uint32_t txwindow;
  bool streams = false;
};

TEST_F(ZSender, ReceiverInitSetsLengthsAndWindow) {
  const InitCase cases[] = {
      {.name = "buffer 0", .args = {}, .flags = kFlags, .offered = 0, .rxbuflen = 1024, .blklen = 512, .txwindow = 0},
      {.name = "buffer 16", .args = {}, .flags = kFlags, .offered = 16, .rxbuflen = 1024, .blklen = 512, .txwindow = 0},
      {.name = "buffer 31", .args = {}, .flags = kFlags, .offered = 31, .rxbuflen = 1024, .blklen = 512, .txwindow = 0},
      {.name = "buffer 32", .args = {}, .flags = kFlags, .offered = 32, .rxbuflen = 32, .blklen = 32, .txwindow = 0},
      {.name = "buffer 512",
       .args = {},
       .flags = kFlags,
       .offered = 512,
       .rxbuflen = 512,
       .blklen = 512,
       .txwindow = 0},
      {.name = "buffer 1024",
       .args = {},
       .flags = kFlags,
       .offered = 1024,
       .rxbuflen = 1024,
       .blklen = 512,
       .txwindow = 0},
      {.name = "buffer 1025",
       .args = {},
       .flags = kFlags,
       .offered = 1025,
       .rxbuflen = 1024,
       .blklen = 512,
       .txwindow = 0},
      {.name = "buffer 2048",
       .args = {},
       .flags = kFlags,
       .offered = 2048,
       .rxbuflen = 1024,
       .blklen = 512,
       .txwindow = 0},
      {.name = "-l 256, buffer 0",
       .args = {"-l", "256"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 256,
       .blklen = 256,
       .txwindow = 0},
      {.name = "-l 1024, buffer 512",
       .args = {"-l", "1024"},
       .flags = kFlags,
       .offered = 512,
       .rxbuflen = 512,
       .blklen = 512,
       .txwindow = 0},
      {.name = "2400 bit/s",
       .args = {"-B", "2400"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 512,
       .txwindow = 0},
      {.name = "9600 bit/s",
       .args = {"-B", "9600"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 1024,
       .txwindow = 0},
      {.name = "1200 bit/s",
       .args = {"-B", "1200"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 256,
       .txwindow = 0},
      {.name = "300 bit/s",
       .args = {"-B", "300"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 128,
       .txwindow = 0},
      {.name = "9600 bit/s, buffer 256",
       .args = {"-B", "9600"},
       .flags = kFlags,
       .offered = 256,
       .rxbuflen = 256,
       .blklen = 256,
       .txwindow = 0},
      {.name = "-k at 2400, buffer 512",
       .args = {"-k"},
       .flags = kFlags,
       .offered = 512,
       .rxbuflen = 512,
       .blklen = 512,
       .txwindow = 0},
      {.name = "-k at 300",
       .args = {"-k", "-B", "300"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 1024,
       .txwindow = 0},
      {.name = "-L 100",
       .args = {"-L", "100"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 100,
       .txwindow = 0},
      {.name = "-w 1024 with CANFDX",
       .args = {"-w", "1024"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 256,
       .txwindow = 1024},
      {.name = "-w 1024 without CANFDX",
       .args = {"-w", "1024"},
       .flags = CANOVIO | CANFC32,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 256,
       .txwindow = 0},
      // -S streams to a receiver that takes a continuous stream: no buffer
      // limit but -l's, the default window unless -w.
      {.name = "-S, buffer 0",
       .args = {"-S", "-B", "9600"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 0,
       .blklen = 1024,
       .txwindow = 128 * 1024,
       .streams = true},
      {.name = "-S -l 512",
       .args = {"-S", "-B", "9600", "-l", "512"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 512,
       .blklen = 512,
       .txwindow = 128 * 1024,
       .streams = true},
      {.name = "-S -w 4096",
       .args = {"-S", "-B", "9600", "-w", "4096"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 0,
       .blklen = 1024,
       .txwindow = 4096,
       .streams = true},
      {.name = "-S at 2400 bit/s",
       .args = {"-S"},
       .flags = kFlags,
       .offered = 0,
       .rxbuflen = 0,
       .blklen = 512,
       .txwindow = 128 * 1024,
       .streams = true},
      // A receiver that gives a buffer length, or lacks full duplex or I/O
      // during reception, gets what it gets without -S.
      {.name = "-S, buffer 512",
       .args = {"-S", "-B", "9600"},
       .flags = kFlags,
       .offered = 512,
       .rxbuflen = 512,
       .blklen = 512,
       .txwindow = 0},
      {.name = "-S without CANOVIO",
       .args = {"-S", "-B", "9600"},
       .flags = CANFDX | CANFC32,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 1024,
       .txwindow = 0},
      {.name = "-S without CANFDX",
       .args = {"-S", "-B", "9600"},
       .flags = CANOVIO | CANFC32,
       .offered = 0,
       .rxbuflen = 1024,
       .blklen = 1024,
       .txwindow = 0},
  };
  std::string path = make_file("data", "abc");
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    options(c.args);
    open_input(path);
    run([] { return sender::get_receiver_init(); });
    zrinit(c.flags, c.offered);
    EXPECT_EQ(finish(), OK);
    EXPECT_EQ(sender::Rxbuflen, c.rxbuflen);
    EXPECT_EQ(sender::blklen, c.blklen);
    EXPECT_EQ(sender::Txwindow, c.txwindow);
    EXPECT_EQ(sender::Streaming, c.streams);
    EXPECT_EQ(sender::ReceiverFlags, c.flags);
    EXPECT_TRUE(wire_.rest(30).empty()) << "nothing is sent in answer";
  }
}

// The binary headers' CRC follows CANFC32 unless -o; the data subpackets
// follow their header.
TEST_F(ZSender, BinaryHeaderFormatFollowsCanfc32AndMinusO) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int flags;
    int format;
  } cases[] = {
      {"CANFC32", {}, kFlags, 'C'},
      {"CANFC32 and -o", {"-o"}, kFlags, 'A'},
      {"no CANFC32", {}, CANFDX | CANOVIO, 'A'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session("abc", c.args, c.flags);
    zwire::Header offer = header();
    EXPECT_EQ(offer.type, ZFILE);
    EXPECT_EQ(offer.format, c.format);
    EXPECT_EQ(subpacket(offer.format).end, ZCRCW);
    answer(ZSKIP);
    EXPECT_EQ(finish(), ZSKIP);
    EXPECT_EQ(SendCrc32, c.format == 'C' ? 1 : 0);
    EXPECT_EQ(sender::InputFile, nullptr) << "a skipped file is closed";
  }
}

// -e asks a receiver that does not escape by itself with one ZSINIT and waits
// for its ZACK; a receiver that sets ESCCTL turns escaping on by itself.
TEST_F(ZSender, EscapingAndZsinit) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int flags;
    bool zsinit;
    bool escaping;
  } cases[] = {
      {"-e, receiver without ESCCTL", {"-e"}, kFlags, true, true},
      {"-e, receiver with ESCCTL", {"-e"}, kFlags | ESCCTL, false, true},
      {"receiver with ESCCTL", {}, kFlags | ESCCTL, false, true},
      {"neither", {}, kFlags, false, false},
  };
  // Hex header, ZF0 TESCCTL; one zero byte (escaped), ZCRCW.
  const Bytes zsinit = cat({wire::hex_header(ZSINIT, 0, 0, 0, 0x40), wire::subpacket({0}, 'k', false, true)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session("abc", c.args, c.flags);
    if (c.zsinit) {
      EXPECT_TRUE(same_bytes(zsinit, wire_.raw(zsinit.size())));
      EXPECT_TRUE(wire_.rest(100).empty()) << "the sender waits for the ZACK";
      answer(ZACK);
    }
    zwire::Header offer = header();
    EXPECT_EQ(offer.type, ZFILE);
    EXPECT_TRUE(offer.before.empty()) << "a single ZSINIT, and nothing else before the ZFILE";
    zwire::Subpacket info = subpacket(offer.format);
    // The file information holds two NUL bytes: escaped, or on the line as they are.
    if (c.escaping) {
      EXPECT_EQ(info.plain_controls, 0);
    } else {
      EXPECT_GE(info.plain_controls, 2);
    }
    answer(ZSKIP);
    EXPECT_EQ(finish(), ZSKIP);
    EXPECT_EQ(EscapeControls != 0, c.escaping);
  }
}

// The ZFILE subpacket carries the name, its NUL, the information text and
// its NUL; where the text is left out (standard input, -a, a status that
// cannot be read) the text is empty and its NUL is still there, but after a
// name of 125 characters, where YMODEM's block count takes its place.
TEST_F(ZSender, OfferEndsTheTextWithItsNulEvenWhenItIsLeftOut) {
  struct Case {
    const char* name;
    std::string working;  // the working name of the file
    uint64_t size;        // from its status
    bool standard_input;
    bool ascii;   // -a
    bool status;  // the file's status could be read
    Bytes offered;
  } cases[] = {
      {"standard input", "s0.kw", 3, true, false, true, cat({wire::text("s0.kw"), {0}})},
      {"standard input under ONAME", "report.txt", 3, true, false, true, cat({wire::text("report.txt"), {0}})},
      {"-a", "notes", 3, false, true, true, cat({wire::text("notes"), {0}})},
      {"no status", "gone", 3, false, false, false, cat({wire::text("gone"), {0}})},
      {"a file with its text", "dir/data", 3, false, false, true,
       cat({wire::text("data"), wire::text("3 15023560600 100644 0 1 0")})},
      {"-a, a name of 125 characters, 512 blocks", std::string(125, 'n'), 512 * 128, false, true, true,
       wire::text(std::string(125, 'n'))},
      {"-a, a name of 125 characters, 255 blocks", std::string(125, 'n'), 255 * 128, false, true, true,
       cat({wire::text(std::string(125, 'n')), {0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    options({});
    const std::string input = make_file("data", "abc");
    ASSERT_TRUE(sender::open_input(input.c_str()));
    sender::AsciiMode = c.ascii;
    sender::FilesRemaining = 1;
    sender::FileStatus status{};
    status.size = c.size;
    status.mtime = 1750000000;
    status.mode = 0100644;
    char working[sender_limits::kWorkingName];
    std::snprintf(working, sizeof working, "%s", c.working.c_str());
    std::size_t length = sender::build_file_info(working, c.status ? &status : nullptr, c.standard_input);
    info_.assign(sender::TxBuffer, sender::TxBuffer + length);
    run_session();
    zrinit();
    zwire::Header offer = header();
    EXPECT_EQ(offer.type, ZFILE);
    EXPECT_TRUE(same_bytes(c.offered, subpacket(offer.format).data));
    answer(ZSKIP);
    EXPECT_EQ(finish(), ZSKIP);
  }
}

// What comes before the ZRINIT, and what the sender answers.
TEST_F(ZSender, HeadersBeforeTheZrinit) {
  struct Case {
    const char* name;
    Bytes from_receiver;
    Bytes answers;
  } cases[] = {
      {"ZCHALLENGE is echoed in a ZACK", wire::hex_header(ZCHALLENGE, 0x78, 0x56, 0x34, 0x12),
       wire::hex_header(ZACK, 0x78, 0x56, 0x34, 0x12)},
      {"ZCOMMAND gets a ZRQINIT", wire::hex_header(ZCOMMAND, 1, 2, 3, 4), wire::hex_header(ZRQINIT, 0, 0, 0, 0)},
      {"ZRQINIT with ZF0 ZCOMMAND is passed over", wire::hex_header(ZRQINIT, 0, 0, 0, ZCOMMAND), {}},
      {"other ZRQINIT gets ZNAK", wire::hex_header(ZRQINIT, 0, 0, 0, 0), wire::hex_header(ZNAK, 0, 0, 0, 0)},
      {"ZFILE gets ZNAK", wire::hex_header(ZFILE, 0, 0, 0, 0), wire::hex_header(ZNAK, 0, 0, 0, 0)},
      {"a header with a bad CRC gets ZNAK",
       [] {
         Bytes h = wire::hex_header(ZRINIT, 0, 0, 0, 0x23);
         h[16] = h[16] == '0' ? '1' : '0';
         return h;
       }(),
       wire::hex_header(ZNAK, 0, 0, 0, 0)},
      {"ZNAK carries what the ZACK before it carried",
       cat({wire::hex_header(ZCHALLENGE, 0x78, 0x56, 0x34, 0x12), wire::hex_header(ZNAK, 9, 9, 9, 9)}),
       cat({wire::hex_header(ZACK, 0x78, 0x56, 0x34, 0x12), wire::hex_header(ZNAK, 0x78, 0x56, 0x34, 0x12)})},
  };
  std::string path = make_file("data", "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    open_input(path);
    run([] { return sender::get_receiver_init(); });
    write_all(master(), c.from_receiver);
    EXPECT_TRUE(same_bytes(c.answers, wire_.raw(c.answers.size())));
    zrinit();
    EXPECT_EQ(finish(), OK);
    EXPECT_TRUE(wire_.rest(30).empty());
  }
}

// Ten headers are read at most; a time-out or a cancel ends the wait at once.
TEST_F(ZSender, WaitForZrinitEnds) {
  struct Case {
    const char* name;
    int strays;
    int stray_type;
    int stray_f0;
    bool then_zrinit;
    bool cancel;
    int result;
    int znaks;
  } cases[] = {
      {"nine strays, then ZRINIT", 9, ZNAK, 0, true, false, OK, 9},
      {"ten strays", 10, ZNAK, 0, true, false, ERROR, 10},
      {"ten echoed command ZRQINITs", 10, ZRQINIT, ZCOMMAND, true, false, ERROR, 0},
      {"silence", 0, 0, 0, false, false, ERROR, 0},
      {"two strays, then silence", 2, ZACK, 0, false, false, ERROR, 2},
      {"cancel", 0, 0, 0, false, true, ERROR, 0},
  };
  std::string path = make_file("data", "abc");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    open_input(path);
    for (int i = 0; i < c.strays; ++i) answer(c.stray_type, 0, 0, 0, static_cast<uint8_t>(c.stray_f0));
    if (c.then_zrinit) zrinit();
    if (c.cancel) write_all(master(), Bytes(8, 0x18));
    run([] { return sender::get_receiver_init(); });
    EXPECT_EQ(finish(), c.result);
    Bytes sent = wire_.rest(30);
    EXPECT_EQ(wire::hex_headers(sent).size(), static_cast<std::size_t>(c.znaks));
    for (const wire::Header& h : wire::hex_headers(sent)) EXPECT_EQ(h.type, ZNAK);
  }
}

// The first file of a ZMODEM session must be one that can be read again.
TEST_F(ZSender, FirstFileMustBeRegular) {
  struct Case {
    const char* name;
    bool command_mode;
    int result;
  } cases[] = {{"a device", false, ERROR}, {"a device in command mode", true, OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    sender::CommandMode = c.command_mode ? 1 : 0;
    ASSERT_TRUE(sender::open_input("/dev/null"));
    run([] { return sender::get_receiver_init(); });
    zrinit();
    EXPECT_EQ(finish(), c.result);
  }
}

// ZCRC asks for the CRC-32 of the first count - 1 bytes (all for count 0);
// the answer is a ZCRC binary header and the ZFILE is not sent again.
TEST_F(ZSender, ZcrcAnswersWithTheFileCrc) {
  const Bytes abc = {'a', 'b', 'c'};
  struct Case {
    uint32_t count;
    uint32_t crc;
  } cases[] = {
      {0, 0x352441C2u},
      {1, 0},
      {2, zwire::crc32_of({'a'})},
      {3, zwire::crc32_of({'a', 'b'})},
      {4, zwire::crc32_of(abc)},
      {1000, zwire::crc32_of(abc)},
  };
  ASSERT_EQ(zwire::crc32_of(abc), 0x352441C2u);
  // One offer a count: an offer answers only a few different ones.
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    fresh();
    offer_session("abc");
    zwire::Header offer = header();
    ASSERT_EQ(offer.type, ZFILE);
    (void)subpacket(offer.format);
    answer_at(ZCRC, c.count);
    zwire::Header h = header();
    EXPECT_EQ(h.type, ZCRC);
    EXPECT_EQ(h.format, 'C');
    EXPECT_EQ(h.pos(), c.crc);
    // The file is back at its start for the data.
    answer_at(ZRPOS, 0);
    zwire::Header data = header();
    EXPECT_EQ(data.type, ZDATA);
    EXPECT_EQ(data.pos(), 0u);
    zwire::Subpacket s = subpacket(data.format);
    EXPECT_EQ(s.end, ZCRCE);
    EXPECT_TRUE(same_bytes(abc, s.data));
    zwire::Header eof = header();
    EXPECT_EQ(eof.type, ZEOF);
    EXPECT_EQ(eof.pos(), 3u);
    zrinit();
    EXPECT_EQ(finish(), OK);
    EXPECT_TRUE(wire_.rest(30).empty());
  }
}

// A receiver that asks for the file's CRC again and again: a count asked
// again is answered with what was computed, without reading the file again;
// the file is read for kCrcReads different counts, and one more fails it
// with a message (and the ZFILE is never sent again meanwhile).
uint64_t BytesRead = 0;  // from the input, by read or pread
TEST_F(ZSender, ZcrcRequestsReadTheFileAFewTimesAtMost) {
  constexpr uint64_t kSize = 100;
  struct Case {
    const char* name;
    std::vector<uint32_t> counts;  // the ZCRC requests, in turn
    int answers;                   // ZCRC headers answered
    uint64_t crc_bytes;            // read from the file for them
    int result;
  } cases[] = {
      {"the whole file, fifty times", std::vector<uint32_t>(50, 0), 50, kSize, ERROR},
      {"one count, then the data", {0, 0, 0}, 3, kSize, OK},
      {"three counts, each twice", {0, 0, 51, 51, 91, 91, 0}, 7, kSize + 50 + 90, OK},
      {"four counts", {0, 51, 91, 21}, 3, kSize + 50 + 90, ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    BytesRead = 0;
    sender::InputSystem.read = [](int fd, void* data, std::size_t size) {
      ssize_t n = ::read(fd, data, size);
      if (n > 0) BytesRead += static_cast<uint64_t>(n);
      return n;
    };
    sender::InputSystem.pread = [](int fd, void* data, std::size_t size, off_t offset) {
      ssize_t n = ::pread(fd, data, size, offset);
      if (n > 0) BytesRead += static_cast<uint64_t>(n);
      return n;
    };
    offer_session(std::string(kSize, 'x'));
    zwire::Header offer = header();
    ASSERT_EQ(offer.type, ZFILE);
    (void)subpacket(offer.format);
    wire_.wait_ms = 300;
    int answers = 0;
    for (uint32_t count : c.counts) {
      answer_at(ZCRC, count);
      zwire::Header h = wire_.header();
      if (h.format == 0) break;
      EXPECT_EQ(h.type, ZCRC);
      ++answers;
    }
    wire_.wait_ms = 3000;
    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(BytesRead, c.crc_bytes);
    if (c.result == OK) {
      answer_at(ZRPOS, 0);
      zwire::Header data = header();
      EXPECT_EQ(data.type, ZDATA);
      EXPECT_EQ(subpacket(data.format).data.size(), kSize);
      EXPECT_EQ(header().type, ZEOF);
      zrinit();
    }
    EXPECT_EQ(finish(), c.result);
    const bool failed_for_crcs = answers < static_cast<int>(c.counts.size());
    EXPECT_EQ(err_.find("kw: the receiver asks for the file's CRC over and over: the file is not sent") !=
                  std::string::npos,
              failed_for_crcs)
        << err_;
  }
}

// The ZFILE flag bytes from the options; ZF2 and ZF3 stay 0.
TEST_F(ZSender, ZfileFlagBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint8_t zf1;
    uint8_t zf0;
  } cases[] = {
      {"none", {}, 0, 0},
      {"-b", {"-b"}, 0, ZCBIN},
      {"-a", {"-a"}, 0, ZCNL},
      {"-r", {"-r"}, 0, ZCRESUM},
      {"-N", {"-N"}, ZMNEWL, 0},
      {"-+", {"-+"}, ZMAPND, 0},
      {"-y", {"-y"}, ZMCLOB, 0},
      {"-Y", {"-Y"}, 0x84, 0},
      {"-n", {"-n"}, ZMNEW, 0},
      {"-p", {"-p"}, ZMPROT, 0},
      {"-b -p", {"-b", "-p"}, ZMPROT, ZCBIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session("abc", c.args);
    zwire::Header offer = header();
    EXPECT_EQ(offer.type, ZFILE);
    EXPECT_EQ(offer.b[0], 0);  // ZF3
    EXPECT_EQ(offer.b[1], 0);  // ZF2
    EXPECT_EQ(offer.b[2], c.zf1);
    EXPECT_EQ(offer.b[3], c.zf0);
    (void)subpacket(offer.format);
    answer(ZSKIP);
    EXPECT_EQ(finish(), ZSKIP);
  }
}

// The ZFILE subpacket is the file information: name, NUL, "size mtime mode 0
// files bytes", NUL; ended by ZCRCW.
TEST_F(ZSender, ZfileSubpacketIsTheFileInformation) {
  std::string path = make_file("notes.txt", "abc", 0640);
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};  // octal 14524770400
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  sender::FilesRemaining = 2;
  sender::BytesRemaining = 10;
  open_input(path);
  run_session();
  zrinit();
  zwire::Header offer = header();
  ASSERT_EQ(offer.type, ZFILE);
  zwire::Subpacket info = subpacket(offer.format);
  EXPECT_EQ(info.end, ZCRCW);
  Bytes expected = cat({wire::text("notes.txt"), wire::text("3 14524770400 100640 0 2 10")});
  EXPECT_TRUE(same_bytes(expected, info.data));
  answer(ZSKIP);
  EXPECT_EQ(finish(), ZSKIP);
}

// The answers to a ZFILE other than ZRPOS and ZCRC.
TEST_F(ZSender, AnswersToTheOffer) {
  struct Case {
    const char* name;
    Bytes answer;
    int offers;  // ZFILE headers sent in all
    int result;
  } cases[] = {
      {"ZSKIP", wire::hex_header(ZSKIP, 0, 0, 0, 0), 1, ZSKIP},
      {"ZNAK: offered again", cat({wire::hex_header(ZNAK, 0, 0, 0, 0), wire::hex_header(ZSKIP, 0, 0, 0, 0)}), 2, ZSKIP},
      {"ZRINIT and a NUL: offered again",
       cat({wire::hex_header(ZRINIT, 0, 0, 0, kFlags), {0}, wire::hex_header(ZSKIP, 0, 0, 0, 0)}), 2, ZSKIP},
      {"ZRINIT, other bytes, a header: not offered again",
       cat({wire::hex_header(ZRINIT, 0, 0, 0, kFlags), {'x', 'y', 0x0d}, wire::hex_header(ZSKIP, 0, 0, 0, 0)}), 1,
       ZSKIP},
      {"ZFIN", wire::hex_header(ZFIN, 0, 0, 0, 0), 1, ERROR},
      {"ZABORT", wire::hex_header(ZABORT, 0, 0, 0, 0), 1, ERROR},
      {"cancel", Bytes(8, 0x18), 1, ERROR},
      {"silence", {}, 1, ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    offer_session("abc");
    zwire::Header offer = header();
    ASSERT_EQ(offer.type, ZFILE);
    (void)subpacket(offer.format);
    write_all(master(), c.answer);
    int offers = 1;
    wire_.wait_ms = 150;
    for (zwire::Header h; (h = wire_.header()).format != 0;) {
      EXPECT_EQ(h.type, ZFILE);
      (void)subpacket(h.format);
      ++offers;
    }
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(offers, c.offers);
    if (c.result == ZSKIP) {
      EXPECT_EQ(sender::InputFile, nullptr);
    }
  }
}

}  // namespace

namespace {

// kw as a user runs it, two files to a receiver played on the line: "gw\r"
// and ZRQINIT, then each file offered, sent and acknowledged, the second
// without a new ZRINIT wait, and the session ended with ZFIN and "OO".
TEST(ZmodemProgram, SendsTwoFilesAndEndsTheSession) {
  PtyPair pair = open_pty_pair();
  std::string dir = make_temp_dir();
  const std::string a(3000, 'a'), b = "bee\n";
  write_file(dir + "/a", a);
  write_file(dir + "/b", b);
  Program kw = start_program(std::string(KWGW_BIN_DIR) + "/kw", {"-P", pair.slave_path, "-t", "10", "a", "b"}, dir);
  zwire::Reader wire = zwire::Reader::from_fd(pair.master);
  auto answer = [&](int type, uint32_t pos, uint8_t f0 = 0) {
    write_all(pair.master, wire::hex_header(type, static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8),
                                            static_cast<uint8_t>(pos >> 16), static_cast<uint8_t>(pos >> 24 | f0)));
  };
  zwire::Header h = wire.header();
  EXPECT_EQ(h.type, ZRQINIT);
  EXPECT_TRUE(same_bytes(wire::text("gw\r", false), h.before));
  answer(ZRINIT, 0, kFlags);
  std::vector<std::string> names, contents;
  for (h = wire.header(); h.good() && h.type == ZFILE; h = wire.header()) {
    zwire::Subpacket info = wire.subpacket(h.format == 'C');
    EXPECT_TRUE(info.good());
    names.emplace_back(reinterpret_cast<const char*>(info.data.data()));
    std::string data;
    answer(ZRPOS, 0);
    for (h = wire.header(); h.good() && h.type == ZDATA; h = wire.header()) {
      zwire::Subpacket s;
      do {
        s = wire.subpacket(h.format == 'C');
        EXPECT_TRUE(s.good());
        data.append(s.data.begin(), s.data.end());
        if (s.end == ZCRCW) answer(ZACK, static_cast<uint32_t>(data.size()));
      } while (s.good() && s.end != ZCRCE && s.end != ZCRCW);
    }
    EXPECT_EQ(h.type, ZEOF);
    EXPECT_EQ(h.pos(), data.size());
    contents.push_back(data);
    answer(ZRINIT, 0, kFlags);
  }
  EXPECT_EQ(h.type, ZFIN);
  answer(ZFIN, 0);
  EXPECT_TRUE(same_bytes(bytes_of("OO"), wire.raw(2)));
  ProgramResult r = wait_program(kw, 10000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(contents, (std::vector<std::string>{a, b}));
  close_pty_pair(pair);
}

}  // namespace
