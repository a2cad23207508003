// SPDX-License-Identifier: MIT
// The positions a receiver asks for: only those the file can have are
// taken, and a receiver that asks again and again without taking more of the
// file is given up.  In process against the test's receiver, and the real
// kw with -u.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "sender/limits.h"
#include "sender/zstream.h"
#include "tests/sender/zmodem_fixture.h"
#include "tests/support/hexdump.h"
#include "tests/support/run_program.h"

namespace {

std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

zwire::Bytes bytes(const std::string& s) { return zwire::Bytes(s.begin(), s.end()); }

constexpr uint32_t kLength = 2500;  // of the file in every row

// The first ZRPOS, or a later one, at a position the file cannot have, or
// at one it can.
struct PositionCase {
  const char* name;
  uint32_t start;    // the first ZRPOS
  bool later;        // a second ZRPOS answers the first ZCRCW
  uint32_t again;    // its position
  int result;        // of offer_file
  const char* says;  // on standard error when the file fails
};

const PositionCase kPositions[] = {
    {"first past the end", 5000, false, 0, ERROR, "asks for offset 5000 of a file of 2500 bytes"},
    {"first at the largest offset", 0xFFFFFFFFu, false, 0, ERROR, "asks for offset 4294967295 of a file of 2500 bytes"},
    {"first just past the end", kLength + 1, false, 0, ERROR, "asks for offset 2501 of a file of 2500 bytes"},
    {"first at the end", kLength, false, 0, OK, nullptr},
    {"later past the end", 0, true, 5000, ERROR, "asks for offset 5000 of a file of 2500 bytes"},
    {"later below the resumed start", 1000, true, 999, ERROR,
     "asks for offset 999, before offset 1000 where it resumed"},
    {"later at the resumed start", 1000, true, 1000, OK, nullptr},
    {"later at the end", 0, true, kLength, OK, nullptr},
};

using SenderPositions = ZSender;

TEST_F(SenderPositions, OnlyPositionsWithinTheFileAreTaken) {
  for (const PositionCase& c : kPositions) {
    SCOPED_TRACE(c.name);
    fresh();
    std::string content = pattern(kLength);
    offer_session(content);
    if (c.result == ERROR && !c.later) {
      // Nothing of the file may follow: no ZDATA, no ZEOF.
      zwire::Header offer = header();
      ASSERT_EQ(offer.type, ZFILE);
      (void)subpacket(offer.format);
      answer_at(ZRPOS, c.start);
      EXPECT_EQ(finish(), ERROR);
      EXPECT_TRUE(wire_.rest(100).empty()) << "data after a position past the end";
      sender::close_input();  // the batch closes it after a failed offer
    } else {
      bool asked = false;
      Received r = receive(c.start, [&](const Event& e) {
        if (!c.later || asked || e.end != ZCRCW) return Reply::Default;
        asked = true;
        answer_at(ZRPOS, c.again);
        return c.result == ERROR ? Reply::Done : Reply::Own;
      });
      EXPECT_EQ(finish(), c.result);
      if (c.result == OK) {
        // The receiver holds what comes before its position; what it asked
        // for arrived whole (a position at the end asks for nothing).
        uint32_t from = c.later ? c.again : c.start;
        zwire::Bytes image = r.image();
        image.resize(kLength);
        EXPECT_TRUE(same_bytes(bytes(content.substr(from)), zwire::Bytes(image.begin() + from, image.end())));
        ASSERT_FALSE(r.eofs.empty());
        EXPECT_EQ(r.eofs.back(), kLength);
      } else {
        EXPECT_TRUE(wire_.rest(100).empty()) << "data after a refused position";
      }
    }
    if (c.says != nullptr) {
      EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
      EXPECT_NE(err_.find("the file is not sent"), std::string::npos) << err_;
    }
    EXPECT_EQ(sender::InputFile, nullptr) << "closed on every way out";
  }
}

// A receiver that answers every ZCRCW with a ZRPOS: the positions of row
// `offset`, `count` times, then the usual answers.  Real progress is half a
// subpacket: 512 bytes at 9600 bit/s, 32 with -L 64.
struct RepositionCase {
  const char* name;
  std::vector<std::string> args;        // besides -B 9600
  std::function<uint32_t(int)> offset;  // of the n-th ZRPOS, from 0
  int count;
  int result;
};

constexpr int kIdle = sender_limits::kIdleRepositions;

uint32_t steps_of(uint32_t step, int n) { return step * static_cast<uint32_t>(n + 1); }

TEST_F(SenderPositions, RepositionsWithoutProgressAreBounded) {
  const RepositionCase cases[] = {
      {"the same offset, as often as is taken", {}, [](int) { return 0u; }, kIdle, OK},
      {"the same offset once more", {}, [](int) { return 0u; }, kIdle + 1, ERROR},
      // The first ZRPOS at 512 is progress; the ones after it are not.
      {"two offsets in turn, as often as is taken", {}, [](int n) { return n % 2 == 0 ? 512u : 0u; }, kIdle + 1, OK},
      {"two offsets in turn once more", {}, [](int n) { return n % 2 == 0 ? 512u : 0u; }, kIdle + 2, ERROR},
      // One round trip for every few bytes taken is no progress.
      {"a byte further each time, as often as is taken", {}, [](int n) { return steps_of(1, n); }, kIdle, OK},
      {"a byte further each time once more", {}, [](int n) { return steps_of(1, n); }, kIdle + 1, ERROR},
      {"less than half a subpacket further each time",
       {"-L", "64"},
       [](int n) { return steps_of(31, n); },
       kIdle + 1,
       ERROR},
      {"half a subpacket further each time", {"-L", "64"}, [](int n) { return steps_of(32, n); }, kIdle + 30, OK},
      // Small steps between real ones: only the small ones count.
      {"a byte, then half a subpacket",
       {"-L", "64"},
       [](int n) { return static_cast<uint32_t>(n / 2 * 33 + n % 2); },
       3 * kIdle,
       OK},
  };
  for (const RepositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    std::string content = pattern(kLength);
    std::vector<std::string> args = {"-B", "9600"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    offer_session(content, args);
    int asked = 0;
    Received r = receive(0, [&](const Event& e) {
      if (e.end != ZCRCW || asked == c.count) return Reply::Default;
      answer_at(ZRPOS, c.offset(asked));
      ++asked;
      return asked == c.count && c.result == ERROR ? Reply::Done : Reply::Own;
    });
    EXPECT_EQ(finish(), c.result);
    EXPECT_EQ(asked, c.count);
    if (c.result == OK) {
      EXPECT_TRUE(same_bytes(bytes(content), r.image()));
    } else {
      EXPECT_NE(err_.find("asked for the data again " + std::to_string(kIdle) +
                          " times without taking half a subpacket more of it"),
                std::string::npos)
          << err_;
      EXPECT_TRUE(wire_.rest(100).empty()) << "data after the file failed";
    }
  }
}

// The real kw: a file whose position is past its end is not sent, not
// reported as sent, and kept under -u.
class SenderPositionsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_ = open_pty_pair();
    dir_ = make_temp_dir();
  }
  void TearDown() override { close_pty_pair(pair_); }
  PtyPair pair_;
  std::string dir_;
};

TEST_F(SenderPositionsProgram, PositionPastTheEndFailsTheFileAndKeepsIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    uint32_t position;
  } cases[] = {
      {"5000", {}, 5000},
      {"5000 with -u", {"-u"}, 5000},
      {"the largest offset with -u", {"-u"}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ + "/f", pattern(1000));
    std::vector<std::string> args = {"-P", pair_.slave_path, "-t", "10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("f");
    Program kw = start_program(std::string(KWGW_BIN_DIR) + "/kw", args, dir_, {}, "kw");
    zwire::Reader wire = zwire::Reader::from_fd(pair_.master);
    zwire::Header rqinit = wire.header();
    EXPECT_EQ(rqinit.type, ZRQINIT);
    write_all(pair_.master, wire::hex_header(ZRINIT, 0, 0, 0, CANFDX | CANOVIO | CANFC32));
    zwire::Header offer = wire.header();
    ASSERT_EQ(offer.type, ZFILE);
    (void)wire.subpacket(offer.format == 'C');
    uint32_t p = c.position;
    write_all(pair_.master, wire::hex_header(ZRPOS, static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                                             static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)));
    ProgramResult result = wait_program(kw, 10000);
    EXPECT_EQ(result.status, 128) << result.err;
    EXPECT_EQ(read_file(dir_ + "/f"), pattern(1000)) << "the file is kept as it was";
    EXPECT_NE(result.err.find("of a file of 1000 bytes: the file is not sent"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(": sent,"), std::string::npos) << "never reported as sent: " << result.err;
    EXPECT_NE(result.err.find("f: failed"), std::string::npos) << result.err;
    tcflush(pair_.master, TCIOFLUSH);
  }
}

}  // namespace
