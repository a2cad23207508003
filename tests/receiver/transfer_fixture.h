// SPDX-License-Identifier: MIT
// Whole file transfers into the receiver running in process on a real
// pseudo-terminal pair, with the test as the sender on the master: ZMODEM
// through receive_files (as after a handshake that met ZFILE), YMODEM through
// receive_transfer.  The sender's bytes come from the far-end encoder
// (tests/support/wire.h).  Each test has its own empty working directory
// and starts from the receiver's one reset (BlocksTest), with the settings
// of SetUp below in place of the start values.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/blocks.h"
#include "receiver/settings.h"
#include "receiver/start.h"
#include "receiver/zreceive.h"
#include "tests/receiver/blocks_player.h"
#include "tests/receiver/blocks_wire.h"
#include "tests/support/pty_pair.h"
#include "tests/support/run_program.h"
#include "tests/support/wire.h"

class TransferTest : public BlocksTest {
 protected:
  using Bytes = wire::Bytes;
  static Bytes join(Bytes a, const Bytes& b) { return wire::operator+(std::move(a), b); }

  void SetUp() override {
    BlocksTest::SetUp();
    Verbose = 0;
    ReadTimeout = 10;  // tenths: a wait the test leaves unanswered ends in a second
    receiver::QuietMode = 1;
  }

  // ZMODEM: the file offer `name`, NUL, `info`, NUL has arrived with ZFILE
  // (options `conversion`, `management`); receive_files runs from there.
  void start_zmodem(const std::string& name, const std::string& info, int management = 0, int conversion = 0) {
    ZmodemSeen = true;
    receiver::ConversionOption = conversion;
    receiver::ManagementOption = management;
    Bytes offer = join(wire::text(name), wire::text(info));
    std::memset(receiver::BlockBuffer, 0, sizeof receiver::BlockBuffer);
    std::memcpy(receiver::BlockBuffer, offer.data(), offer.size());
    ReceivedLength = static_cast<int>(offer.size());
    start([] { return receiver::receive_files(); });
  }
  // The type of the next hex header the receiver sends, or -1 after a second
  // of silence.
  int next_header() {
    Bytes got;
    for (;;) {
      Bytes more = read_bytes(pair_.master, 1, 1000);
      if (more.empty()) return -1;
      got.push_back(more[0]);
      std::vector<wire::Header> headers = wire::hex_headers(got);
      if (!headers.empty()) {
        line_ = got;
        return headers.back().type;
      }
    }
  }
  static Bytes position(int type, uint32_t at) {
    return wire::bin_header(type, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                            static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24));
  }
  // The file from offset `from` in one ZDATA frame of 1024-byte subpackets,
  // then ZEOF.
  void play_zmodem_file(const Bytes& data, uint32_t from = 0) {
    Bytes frame = position(ZDATA, from);
    std::size_t at = from;
    do {
      std::size_t n = std::min<std::size_t>(1024, data.size() - at);
      Bytes part(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
      at += n;
      frame = join(frame, wire::subpacket(part, at == data.size() ? 'h' : 'i'));
    } while (at < data.size());
    play(join(frame, position(ZEOF, static_cast<uint32_t>(data.size()))));
  }
  // ZMODEM from the start, as gw runs it: receive_transfer's handshake sends
  // ZRINIT, and the test offers the file with ZFILE.
  void start_zmodem_session() {
    receiver::BatchMode = 1;
    start([] { return receiver::receive_transfer(0, nullptr); });
  }
  void play_zmodem_offer(const std::string& name, const std::string& info, int management = 0) {
    play(join(wire::bin_header(ZFILE, 0, 0, static_cast<uint8_t>(management), 0),
              wire::subpacket(join(wire::text(name), wire::text(info)), 'k')));
  }
  // The session started and the file offered: true when the receiver asks
  // for its data.
  bool zmodem_offer_accepted(const std::string& name, const std::string& info, int management = 0) {
    start_zmodem_session();
    if (next_header() != ZRINIT) return false;
    play_zmodem_offer(name, info, management);
    return next_header() == ZRPOS;
  }
  // The sender's ZFIN, the receiver's answer, "OO".
  void end_zmodem_session() {
    play(wire::hex_header(ZFIN, 0, 0, 0, 0));
    EXPECT_EQ(next_header(), ZFIN);
    play(Bytes{'O', 'O'});
  }

  // YMODEM: receive_transfer as gj would run it.
  void start_ymodem() {
    receiver::BatchMode = 1;
    receiver::YmodemOnly = 1;
    start([] { return receiver::receive_transfer(0, nullptr); });
  }
  void play_info_block(const std::string& name, const std::string& info) {
    play(blocks_player::block(0, blocks_player::info_data(name, info), true));
  }
  // The batch started and block 0 sent: true when it was acknowledged and the
  // receiver asks for the data.
  bool ymodem_offer_accepted(const std::string& name, const std::string& info) {
    start_ymodem();
    if (answer() != 'C') return false;
    play_info_block(name, info);
    return answer() == blocks_player::kAck && answer() == 'C';
  }
  // The end of the batch: an empty block 0, acknowledged.
  void end_ymodem_batch() {
    EXPECT_EQ(answer(), 'C');
    play_info_block("", "");
    EXPECT_EQ(answer(), blocks_player::kAck);
  }
  // The data in 128-byte blocks from block 1, each answered with ACK, then
  // EOT.  False when a block was not acknowledged.
  bool play_ymodem_data(const Bytes& data) {
    for (std::size_t at = 0, n = 1; at < data.size(); at += 128, ++n) {
      Bytes part(data.begin() + static_cast<long>(at),
                 data.begin() + static_cast<long>(std::min(at + 128, data.size())));
      part.resize(128, 0x1a);
      play(blocks_player::block(static_cast<int>(n), part, true));
      if (answer() != blocks_player::kAck) return false;
    }
    play({blocks_player::kEot});
    return true;
  }

  Bytes line_;  // what the receiver sent up to and with the last header read
};
