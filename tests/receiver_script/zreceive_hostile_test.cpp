// SPDX-License-Identifier: MIT
// Hostile senders played at the receiver's whole ZMODEM session: names that
// climb out of the directory, absolute ones, names with control characters,
// too long or never ended, information no file has, data pushed for a file
// that was refused, and streams that never come to a header or to the end of
// a subpacket.  Each session ends by itself after a bounded number of reads,
// refuses what it must, and writes nothing outside its directory.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/receiver/zmodem_sender.h"
#include "tests/receiver_script/fixture.h"
#include "tests/support/run_program.h"

using namespace zwire;

namespace {

const Sender kSender;
// Far more reads than any of these sessions needs, far fewer than a loop
// that never ends would make: each read that finds nothing stands for one
// time-out of ReadTimeout.
constexpr std::size_t kReadBound = 2000;
// What a sender that never stops sends: more than a session that ends by
// itself reads, in reads of 4096 bytes.
const Bytes kFlood(1 << 20, 'd');

int session() {
  int r = receiver::zmodem_handshake();
  return r == ZFILE ? receiver::receive_files() : r;
}

Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::size_t count_headers(const Bytes& out, int type) {
  std::size_t n = 0;
  for (const wire::Header& h : wire::hex_headers(out)) n += h.type == type ? 1 : 0;
  return n;
}

TEST_F(ScriptedReceiver, HostileSendersEndRefusedAndWriteNothingOutside) {
  // Every name that leaves the directory leads to this one beside it.
  const std::string outside = dir_.path() + "-hostile";
  const std::string base = outside.substr(outside.rfind('/') + 1);
  // A good file after the hostile part: the session goes on.
  const Bytes next = kSender.offer("next", "3 0 100644") + kSender.stream(0, bytes("nxt")) + Sender::finish();
  const std::pair<const std::string, std::string> next_kept = {"next", "nxt"};
  const Bytes evil = kSender.stream(0, bytes("evil"));
  struct Case {
    const char* name;
    Bytes script;
    int restricted;
    int result;
    std::map<std::string, std::string> files;  // the directory afterwards: names and contents
    std::size_t skips;                         // ZSKIP answers
    bool stops_early;                          // the session gives up before the script's end
  } cases[] = {
      {.name = "climbing, data pushed anyway",
       .script = kSender.offer("../" + base, "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "climbing inside the name",
       .script = kSender.offer("sub/../../" + base, "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "absolute",
       .script = kSender.offer(outside, "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "absolute, restricted",
       .script = kSender.offer(outside, "4") + evil + next,
       .restricted = 1,
       .result = REFUSED,
       .files = {},
       .skips = 0,
       .stops_early = false},
      {.name = "climbing, restricted, then a flood",
       .script = kSender.offer("../" + base, "4") + kFlood,
       .restricted = 1,
       .result = REFUSED,
       .files = {},
       .skips = 0,
       .stops_early = true},
      {.name = "an escape sequence",
       .script = kSender.offer("a\x1b]2;owned\x07", "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "a line break",
       .script = kSender.offer("a\nb", "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "300 characters",
       .script = kSender.offer(std::string(300, 'n'), "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      {.name = "only the directory",
       .script = kSender.offer("sub/", "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      // No NUL ends the name within the subpacket.
      {.name = "never ended",
       .script = kSender.flags(kZfile, 0) + kSender.sub(bytes("no end"), kEndW) + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 1,
       .stops_early = false},
      // Lengths and times no file has are information only: the file holds
      // what came.
      {.name = "a length beyond every file",
       .script = kSender.offer("big", "99999999999999999999999 77777777777777777777777 100644") +
                 kSender.stream(0, bytes("abc")) + next,
       .restricted = 0,
       .result = OK,
       .files = {{"big", "abc"}, next_kept},
       .skips = 0,
       .stops_early = false},
      {.name = "a negative length",
       .script = kSender.offer("neg", "-5") + kSender.stream(0, bytes("abc")) + next,
       .restricted = 0,
       .result = OK,
       .files = {{"neg", "abc"}, next_kept},
       .skips = 0,
       .stops_early = false},
      // Data for a place no file reaches: asked for again from 0, then given
      // up.
      {.name = "data far beyond the start",
       .script = kSender.offer("far", "4") + repeat(kSender.stream(0xfffffff0u, bytes("evil")), 30000),
       .restricted = 0,
       .result = ERROR,
       .files = {{"far", ""}},
       .skips = 0,
       .stops_early = true},
      // Bytes that are no UTF-8 are a name like any other on this system.
      {.name = "a name that is no UTF-8",
       .script = kSender.offer("\xff\xfe\xc3(", "4") + evil + next,
       .restricted = 0,
       .result = OK,
       .files = {{"\xff\xfe\xc3(", "evil"}, next_kept},
       .skips = 0,
       .stops_early = false},
      // Subpackets of the wrong length: each one too long is asked for
      // again, until the retries are gone.
      {.name = "data subpackets too long",
       .script = kSender.offer("over", "4") + repeat(kSender.data(0, {{Bytes(1025, 'x'), kEndW}}), 30) + next,
       .restricted = 0,
       .result = ERROR,
       .files = {{"over", ""}},
       .skips = 0,
       .stops_early = true},
      {.name = "an offer too long",
       .script = kSender.flags(kZfile, 0) + kSender.sub(Bytes(1100, 'o'), kEndW) + next,
       .restricted = 0,
       .result = OK,
       .files = {next_kept},
       .skips = 0,
       .stops_early = false},
      {.name = "empty data subpackets for ever",
       .script = kSender.offer("empty", "4") + kSender.header(kZdata, 0) + repeat(kSender.sub({}, kEndG), 200000),
       .restricted = 0,
       .result = ERROR,
       .files = {{"empty", ""}},
       .skips = 0,
       .stops_early = true},
      {.name = "frames of one empty subpacket for ever",
       .script = kSender.offer("empty", "4") + repeat(kSender.data(0, {{{}, kEndW}}), 100000),
       .restricted = 0,
       .result = ERROR,
       .files = {{"empty", ""}},
       .skips = 0,
       .stops_early = true},
      // A sender that answers every ZRINIT with ZNAK, or starts over for ever.
      {.name = "ZNAK for ever",
       .script = repeat(kSender.header(kZnak, 0), 100000),
       .restricted = 0,
       .result = NO_ZMODEM,
       .files = {},
       .skips = 0,
       .stops_early = true},
      {.name = "ZRQINIT for ever",
       .script = repeat(wire::hex_header(kZrqinit, 0, 0, 0, 0), 100000),
       .restricted = 0,
       .result = NO_ZMODEM,
       .files = {},
       .skips = 0,
       .stops_early = true},
      // Streams that never end.
      {.name = "padding that never reaches a header",
       .script = Bytes(kFlood.size(), '*'),
       .restricted = 0,
       .result = NO_ZMODEM,
       .files = {},
       .skips = 0,
       .stops_early = true},
      {.name = "an offer whose subpacket never ends",
       .script = kSender.flags(kZfile, 0) + Bytes(kFlood.size(), 'n'),
       .restricted = 0,
       .result = NO_ZMODEM,
       .files = {},
       .skips = 0,
       .stops_early = true},
      {.name = "a data subpacket that never ends",
       .script = kSender.offer("long", "4") + kSender.header(kZdata, 0) + kFlood,
       .restricted = 0,
       .result = ERROR,
       .files = {{"long", ""}},
       .skips = 0,
       .stops_early = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : list_directory(dir_.path())) std::remove(f.c_str());
    fresh();
    receiver::RestrictedShell = c.restricted;
    ReadTimeout = 1;
    clear_port_output();
    feed_chunks(c.script, 4096);
    ::testing::internal::CaptureStderr();
    int result = session();
    ::testing::internal::GetCapturedStderr();
    (void)receiver::close_abandoned_output();
    EXPECT_EQ(result, c.result);
    std::size_t reads = 0;
    (void)port_read_waits(&reads);
    EXPECT_LT(reads, kReadBound);
    EXPECT_EQ(port_script_left() > 0, c.stops_early);
    Bytes out = line_output();
    EXPECT_EQ(count_headers(out, kZskip), c.skips);
    std::map<std::string, std::string> found;
    for (const std::string& f : list_directory(dir_.path())) found[f] = read_file(f);
    EXPECT_EQ(found, c.files);
    EXPECT_NE(access(outside.c_str(), F_OK), 0) << "nothing is written outside";
  }
}

}  // namespace
