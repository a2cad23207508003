// SPDX-License-Identifier: MIT
// The receiver's session start against a sender played byte by byte on a
// pseudo-terminal: ZRINIT, ZSINIT, ZFREECNT, ZFILE, ZFIN, ZCAN and remote
// commands.
#include "receiver/handshake.h"

#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "frame/vocabulary.h"
#include "tests/receiver/fixture.h"
#include "tests/support/hexdump.h"

using namespace wire;

namespace {

constexpr uint8_t kCaps = 0x23;        // CANFDX | CANOVIO | CANFC32
constexpr uint8_t kCapsEscape = 0x63;  // and ESCCTL

// A failing stat of whatever cause counts as "not there", so a missing directory on the way also
// gives false.
bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class Handshake : public ReceiverLine {
 protected:
  // Reading takes the bytes off the master, so a second call in the same test sees only what was
  // sent after the first. Tests that need several checks keep the returned vector.
  std::vector<Header> headers_sent() { return hex_headers(sent()); }
};

TEST_F(Handshake, ZrinitIsExactOnTheWire) {
  play(hex_header(ZFIN, 0, 0, 0, 0) + Bytes{'O', 'O'});
  EXPECT_EQ(receiver::zmodem_handshake(), ZCOMPL);
  Bytes out = sent();
  // The announcement as every ZMODEM sender knows it, then the answer to ZFIN.
  Bytes expected = bytes_of(
                       "**\x18"
                       "B0100000023be50\r\x8a\x11") +
                   hex_header(ZFIN, 0, 0, 0, 0);
  EXPECT_TRUE(same_bytes(expected, out));
  EXPECT_TRUE(same_bytes(hex_header(ZRINIT, 0, 0, 0, kCaps), Bytes(out.begin(), out.begin() + 21)));
}

// Nothing is played, so each attempt runs into its header wait. The result 0 tells the caller that
// no ZMODEM sender answered.
TEST_F(Handshake, SilentSenderGetsFiveZrinitsThenFallBack) {
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  auto headers = headers_sent();
  ASSERT_EQ(headers.size(), 5u);
  for (const Header& h : headers) {
    EXPECT_EQ(h.type, ZRINIT);
    EXPECT_EQ(h.b[3], kCaps);
    EXPECT_TRUE(h.crc_ok);
  }
}

TEST_F(Handshake, AfterAZmodemHeaderFifteenAttempts) {
  // Set after SetUp, whose reset would otherwise undo it. It raises the number of ZRINIT attempts
  // from five to fifteen.
  ZmodemSeen = true;
  ReadTimeout = 1;
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  EXPECT_EQ(headers_sent().size(), 15u);
}

TEST_F(Handshake, YmodemOnlySendsNothing) {
  // The result is the same 0 as after a silent sender, but it comes without a byte on the line.
  receiver::YmodemOnly = 1;
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  EXPECT_TRUE(sent().empty());
}

TEST_F(Handshake, SkipIsSentOnceThenZrinit) {
  receiver::InitHeaderType = ZSKIP;
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  auto headers = headers_sent();
  // ZSKIP takes the place of the first ZRINIT and does not add an attempt: 1 + 4 = 5.
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_EQ(headers[0].type, ZSKIP);
  EXPECT_EQ(headers[0].b[3], kCaps);
  for (std::size_t i = 1; i < headers.size(); ++i) EXPECT_EQ(headers[i].type, ZRINIT);
}

struct ZsinitCase {
  const char* name;
  int escape_option;    // -e given
  uint8_t zsinit_flag;  // ZF0 of the ZSINIT
  uint8_t first_caps, next_caps;
  // EscapeControls takes the flag bit itself, so a request leaves 0x40 and not 1. The option's 1
  // is likewise replaced by 0 when the flag is clear.
  int escape_after;
};

class ZsinitTest : public Handshake, public ::testing::WithParamInterface<ZsinitCase> {};

TEST_P(ZsinitTest, AcknowledgesWithPositionOneAndFollowsTheFlag) {
  const ZsinitCase& c = GetParam();
  EscapeControls = c.escape_option;
  play(bin_header(ZSINIT, 0, 0, 0, c.zsinit_flag, true) +
       subpacket(text("\xde"
                      "ATN"),
                 'k', false, true));
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  auto headers = headers_sent();
  ASSERT_GE(headers.size(), 3u);
  EXPECT_EQ(headers[0].type, ZRINIT);
  EXPECT_EQ(headers[0].b[3], c.first_caps);
  EXPECT_EQ(headers[1].type, ZACK);
  EXPECT_EQ(std::vector<uint8_t>(headers[1].b, headers[1].b + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(headers[2].type, ZRINIT);
  EXPECT_EQ(headers[2].b[3], c.next_caps);
  EXPECT_EQ(EscapeControls, c.escape_after);
  EXPECT_STREQ(reinterpret_cast<const char*>(receiver::AttentionString),
               "\xde"
               "ATN");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ZsinitTest,
    ::testing::Values(ZsinitCase{.name = "EscapeAsked",
                                 .escape_option = 0,
                                 .zsinit_flag = 0x40,
                                 .first_caps = kCaps,
                                 .next_caps = kCapsEscape,
                                 .escape_after = 0x40},
                      ZsinitCase{.name = "EscapeCleared",
                                 .escape_option = 1,
                                 .zsinit_flag = 0,
                                 .first_caps = kCapsEscape,
                                 .next_caps = kCaps,
                                 .escape_after = 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Handshake, AttentionStringKeepsAtMost32Characters) {
  play(bin_header(ZSINIT, 0, 0, 0, 0) + subpacket(text(std::string(40, 'x'))));
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  // The first 32 of the 40 characters stay in the string with a terminating zero, although the
  // subpacket as a whole is refused.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(receiver::AttentionString)), 32u);
  // An over-long subpacket is refused: ZNAK, and the attempt goes on.
  auto headers = headers_sent();
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, ZNAK);
}

// The good ZSINIT is already waiting when ZNAK goes out, so it is read in the same attempt. The
// order is ZRINIT, ZNAK, ZACK, then the four remaining ZRINITs: seven headers.
TEST_F(Handshake, DamagedZsinitIsAnsweredWithZnakWithoutUsingAnAttempt) {
  play(bin_header(ZSINIT, 0, 0, 0, 0) + subpacket(text("AB"), 'k', true) + bin_header(ZSINIT, 0, 0, 0, 0) +
       subpacket(text("CD")));
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  auto headers = headers_sent();
  ASSERT_EQ(headers.size(), 7u);  // 5 ZRINIT, ZNAK and ZACK within the first attempt
  EXPECT_EQ(headers[1].type, ZNAK);
  EXPECT_EQ(headers[1].b[3], kCaps);
  EXPECT_EQ(headers[2].type, ZACK);
  // The accepted text replaces whatever the damaged subpacket left behind.
  EXPECT_STREQ(reinterpret_cast<const char*>(receiver::AttentionString), "CD");
}

TEST_F(Handshake, FreeCountIsUnlimited) {
  play(hex_header(ZFREECNT, 0, 0, 0, 0));
  EXPECT_EQ(receiver::zmodem_handshake(), 0);
  auto headers = headers_sent();
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, ZACK);
  // Four 0xff bytes are the largest 32-bit count, which stands for "no limit".
  EXPECT_EQ(std::vector<uint8_t>(headers[1].b, headers[1].b + 4), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff}));
}

TEST_F(Handshake, ZfileReturnsWithTheInformationAndOptions) {
  // Starting from ZSKIP lets the last check show that an accepted ZFILE puts the header type back
  // to ZRINIT, so the next handshake does not skip again.
  receiver::InitHeaderType = ZSKIP;
  play(bin_header(ZFILE, 0, 0, 0x84, 1) + subpacket(text("name") + text("12 0 0")));
  EXPECT_EQ(receiver::zmodem_handshake(), ZFILE);
  EXPECT_STREQ(reinterpret_cast<const char*>(receiver::BlockBuffer), "name");
  // "name" and its closing zero fill five bytes, so the file information begins at offset 5.
  EXPECT_STREQ(reinterpret_cast<const char*>(receiver::BlockBuffer) + 5, "12 0 0");
  EXPECT_EQ(receiver::ConversionOption, 1);
  // The management option is the third header byte, kept whole with its high bit; the conversion
  // option is the fourth.
  EXPECT_EQ(receiver::ManagementOption, 0x84);
  EXPECT_EQ(receiver::InitHeaderType, ZRINIT);
}

TEST_F(Handshake, DamagedZfileIsAnsweredWithZnak) {
  play(bin_header(ZFILE, 0, 0, 0, 0) + subpacket(text("name"), 'k', true) + bin_header(ZFILE, 0, 0, 0, 0) +
       subpacket(text("again")));
  EXPECT_EQ(receiver::zmodem_handshake(), ZFILE);
  auto headers = headers_sent();
  // Only ZRINIT and ZNAK were sent. The good ZFILE gets no reply here: the handshake returns and
  // leaves the answer to its caller.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, ZNAK);
  EXPECT_STREQ(reinterpret_cast<const char*>(receiver::BlockBuffer), "again");
}

TEST_F(Handshake, ZfinAtTheStartEndsTheSession) {
  play(hex_header(ZFIN, 0, 0, 0, 0) + Bytes{'O', 'O'});
  EXPECT_EQ(receiver::zmodem_handshake(), ZCOMPL);
  auto headers = headers_sent();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, ZFIN);
  EXPECT_EQ(std::vector<uint8_t>(headers[1].b, headers[1].b + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Handshake, CancelFails) {
  // Five CAN bytes in a row are ZMODEM's cancel sequence. The result is ERROR and not 0, so a
  // cancel is not taken for a silent sender.
  play(Bytes(5, 0x18));
  EXPECT_EQ(receiver::zmodem_handshake(), ERROR);
}

TEST_F(Handshake, ZcomplIsIgnoredWithinTheAttempt) {
  play(hex_header(ZCOMPL, 0, 0, 0, 0) + hex_header(ZFIN, 0, 0, 0, 0) + Bytes{'O', 'O'});
  EXPECT_EQ(receiver::zmodem_handshake(), ZCOMPL);
  auto headers = headers_sent();
  // A second ZRINIT between the two would mean that the stray ZCOMPL had used up an attempt.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0].type, ZRINIT);
  EXPECT_EQ(headers[1].type, ZFIN);
}

struct CommandCase {
  const char* name;
  const char* prefix;  // put before the command text
  uint8_t flags;       // ZF0 of ZCOMMAND
  int restricted;
  std::vector<uint8_t> status;  // position bytes of the first ZCOMPL
  bool runs;
  bool refuse = false;  // -R
};

class CommandTest : public Handshake, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, AnswersZcomplWithTheStatus) {
  const CommandCase& c = GetParam();
  receiver::RestrictedShell = c.restricted;
  receiver::RefuseCommands = c.refuse;
  std::string dir = make_temp_dir();
  std::string marker = dir + "/ran";
  std::string command = std::string(c.prefix) + "echo yes > " + marker + "; exit 3";
  play(bin_header(ZCOMMAND, 0, 0, 0, c.flags) + subpacket(text(command)) + hex_header(ZFIN, 0, 0, 0, 0) +
       Bytes{'O', 'O'});
  EXPECT_EQ(receiver::zmodem_handshake(), ZCOMPL);
  auto headers = headers_sent();
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[1].type, ZCOMPL);
  EXPECT_EQ(std::vector<uint8_t>(headers[1].b, headers[1].b + 4), c.status);
  EXPECT_EQ(headers[2].type, ZFIN);
  EXPECT_EQ(exists(marker), c.runs);
  if (c.runs) {
    EXPECT_EQ(read_file(marker), "yes\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{
            .name = "ExitStatus", .prefix = "", .flags = 0, .restricted = 0, .status = {3, 0, 0, 0}, .runs = true},
        CommandCase{
            .name = "BangRemoved", .prefix = "!", .flags = 0, .restricted = 0, .status = {3, 0, 0, 0}, .runs = true},
        CommandCase{
            .name = "AckFirst", .prefix = "", .flags = ZCACK1, .restricted = 0, .status = {0, 0, 0, 0}, .runs = true},
        CommandCase{.name = "Restricted",
                    .prefix = "",
                    .flags = 0,
                    .restricted = 1,
                    .status = {0xff, 0xff, 0xff, 0xff},
                    .runs = false},
        CommandCase{.name = "RestrictedAckFirst",
                    .prefix = "",
                    .flags = ZCACK1,
                    .restricted = 1,
                    .status = {0, 0, 0, 0},
                    .runs = false},
        // -R refuses every command as restricted mode does, on the wire too.
        CommandCase{.name = "Refused",
                    .prefix = "",
                    .flags = 0,
                    .restricted = 0,
                    .status = {0xff, 0xff, 0xff, 0xff},
                    .runs = false,
                    .refuse = true},
        CommandCase{.name = "RefusedAckFirst",
                    .prefix = "",
                    .flags = ZCACK1,
                    .restricted = 0,
                    .status = {0, 0, 0, 0},
                    .runs = false,
                    .refuse = true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Handshake, CommandStatusIsTheProgramsExitStatus) {
  EXPECT_EQ(receiver::run_command("exit 200"), 200);
  EXPECT_EQ(receiver::run_command("!exit 0"), 0);
  // $$ is the shell's own process id, so the shell itself dies of signal 15 and the result is 128
  // + 15 = 143, as shells report it.
  EXPECT_EQ(receiver::run_command("kill -TERM $$"), 128 + 15);
}

TEST_F(Handshake, CompletionIsRepeatedAtMostTwentyTimes) {
  ReadTimeout = 1;
  play(bin_header(ZCOMMAND, 0, 0, 0, 0) + subpacket(text("exit 0")));
  int result = -100;
  // A second thread is needed because the sender's "OO" must wait until the receiver's ZFIN has
  // been seen. The result is read only after join.
  std::thread receiver_side([&] { result = receiver::zmodem_handshake(); });
  // The sender never answers ZCOMPL; once ackbibi's ZFIN shows, it says "OO".
  Bytes out;
  for (;;) {
    Bytes more = read_bytes(pair_.master, 1, 3000);
    if (more.empty()) break;
    out = out + more;
    // The whole output is parsed again after each byte, since a header is complete only with its
    // last one.
    auto headers = hex_headers(out);
    if (!headers.empty() && headers.back().type == ZFIN) break;
  }
  play(Bytes{'O', 'O'});
  receiver_side.join();
  EXPECT_EQ(result, ZCOMPL);
  int completions = 0;
  for (const Header& h : hex_headers(out)) completions += h.type == ZCOMPL;
  EXPECT_EQ(completions, 20);
}

// With ZCACK1 the command runs only after the exchange has ended: the
// sender sees ZCOMPL 0 while the command has not yet run.
TEST_F(Handshake, AckFirstRunsTheCommandAfterTheExchange) {
  std::string dir = make_temp_dir();
  std::string marker = dir + "/ran";
  int result = -100;
  // No ZFIN is queued yet, so the receiver stays in the exchange while the marker is looked for.
  play(bin_header(ZCOMMAND, 0, 0, 0, ZCACK1) + subpacket(text("echo yes > " + marker)));
  std::thread receiver_side([&] { result = receiver::zmodem_handshake(); });
  Bytes out;
  // The second header is the ZCOMPL that follows the first ZRINIT; a silent line ends the loop
  // early.
  while (hex_headers(out).size() < 2) {
    Bytes more = read_bytes(pair_.master, 1, 2000);
    if (more.empty()) break;
    out = out + more;
  }
  auto headers = hex_headers(out);
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(headers[1].type, ZCOMPL);
  EXPECT_FALSE(exists(marker));
  play(hex_header(ZFIN, 0, 0, 0, 0));
  // Further ZCOMPL headers may come before the answer to ZFIN.
  for (;;) {
    Bytes more = read_bytes(pair_.master, 1, 2000);
    if (more.empty()) break;
    out = out + more;
    if (hex_headers(out).back().type == ZFIN) break;
  }
  EXPECT_EQ(hex_headers(out).back().type, ZFIN);
  // ZFIN has been answered, but "OO" is still held back, so the exchange is not over and the
  // command must not have run.
  EXPECT_FALSE(exists(marker));
  play(Bytes{'O', 'O'});
  // The command runs inside zmodem_handshake, so after join both the result and the marker are
  // final.
  receiver_side.join();
  EXPECT_EQ(result, ZCOMPL);
  EXPECT_EQ(read_file(marker), "yes\n");
}

}  // namespace
