// SPDX-License-Identifier: MIT
// The sender's ZMODEM side in process on a pseudo-terminal slave, the test
// playing the receiver on the master: it reads the sender's headers and
// subpackets with zwire::Reader and writes hex headers back.
#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/options.h"
#include "sender/settings.h"
#include "sender/zsession.h"
#include "tests/sender/xysend_fixture.h"
#include "tests/sender/zmodem_wire.h"
#include "tests/support/wire.h"

class ZSender : public SenderOnPty {
 protected:
  using Bytes = zwire::Bytes;

  void SetUp() override {
    SenderOnPty::SetUp();
    wire_ = zwire::Reader::from_fd(master());
  }
  void TearDown() override {
    // A sender still busy writing would block on a full line: keep reading
    // until it gives up.
    while (worker_.joinable() && running_) (void)wire_.rest(50);
    SenderOnPty::TearDown();
    sender::close_input();
  }

  // Every setting back to its start value, ReadTimeout half a second, and
  // nothing left unread on the line: for the next row of a table.
  void fresh() {
    sender::close_input();
    sender::reset_sender_state();
    ReadTimeout = 5;
    Baudrate = 2400;
    RetryCount = 0;
    // What the last row left unread on either side goes.
    (void)wire_.rest(20);
    tcflush(PortHandle, TCIFLUSH);
    reset_line_buffers();
  }

  // The command line "kw <args> <file>" (no file when `file` is empty) read
  // into the settings.
  void options(const std::vector<std::string>& args, const std::string& file = "f") {
    argv_ = {"kw"};
    argv_.insert(argv_.end(), args.begin(), args.end());
    if (!file.empty()) argv_.push_back(file);
    pointers_.clear();
    for (std::string& a : argv_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
    ASSERT_EQ(sender::parse_arguments(static_cast<int>(argv_.size()), pointers_.data()), sender::ParseResult::Run);
  }

  // Runs `work` on the sender's thread.
  void run(std::function<int()> work) {
    running_ = true;
    start([this, work] {
      int r = work();
      running_ = false;
      return r;
    });
  }

  // The receiver's hex header.
  void answer(int type, uint8_t b0 = 0, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    write_all(master(), wire::hex_header(type, b0, b1, b2, b3));
  }
  void answer_at(int type, uint32_t pos) {
    answer(type, static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos >> 16),
           static_cast<uint8_t>(pos >> 24));
  }
  // ZRINIT with the capability bits `flags` and the buffer length `buflen`.
  void zrinit(int flags = CANFDX | CANOVIO | CANFC32, unsigned buflen = 0) {
    answer(ZRINIT, static_cast<uint8_t>(buflen), static_cast<uint8_t>(buflen >> 8), 0, static_cast<uint8_t>(flags));
  }

  // Opens `path` as the file to send and builds its file information.
  void open_input(const std::string& path) {
    ASSERT_TRUE(sender::open_input(path.c_str())) << path << ": " << std::strerror(sender::InputErrno);
    sender::FileStatus status;
    ASSERT_TRUE(sender::status_of_name(path.c_str(), &status));
    char working[sender_limits::kWorkingName];
    std::snprintf(working, sizeof working, "%s", path.c_str());
    std::size_t length = sender::build_file_info(working, &status, false);
    info_.assign(sender::TxBuffer, sender::TxBuffer + length);
  }

  // The session from the ZRINIT to the end of the file: get_receiver_init,
  // then offer_file with the information of the input opened.
  void run_session() {
    run([this] {
      int r = sender::get_receiver_init();
      if (r != OK) return r;
      return sender::offer_file(info_.data(), info_.size());
    });
  }

  // The session of one file up to the offer: the file "data" holding
  // `content`, the command line options `args`, a ZRINIT with `flags`.
  void offer_session(const std::string& content, const std::vector<std::string>& args = {},
                     int flags = CANFDX | CANOVIO | CANFC32) {
    options(args);
    open_input(make_file("data", content));
    run_session();
    zrinit(flags);
  }

  // The next header, which must be a good one.
  zwire::Header header() {
    zwire::Header h = wire_.header();
    EXPECT_TRUE(h.good()) << "format " << h.format << " type " << h.type << " crc " << h.crc_ok;
    return h;
  }
  // The next subpacket, with the CRC of a header in `format`.
  zwire::Subpacket subpacket(int format) {
    zwire::Subpacket s = wire_.subpacket(format == 'C');
    EXPECT_TRUE(s.good()) << "end " << s.end << " crc " << s.crc_ok << " after " << s.data.size() << " bytes";
    return s;
  }

  // What the receiver played by receive() saw of one file.
  struct Frame {
    uint32_t pos = 0;                // of the ZDATA header
    std::string ends;                // one letter a subpacket: E, G, Q, W
    std::vector<std::size_t> sizes;  // data bytes of each subpacket
  };
  struct Received {
    zwire::Header offer;
    zwire::Subpacket info;
    std::vector<Frame> frames;
    std::vector<uint32_t> eofs;                      // positions of the ZEOF headers
    std::vector<std::pair<uint32_t, Bytes>> chunks;  // each subpacket's data at its position
    int plain_controls = 0;                          // control bytes in the data not escaped
    bool complete = false;                           // ended by ZRINIT after ZEOF, or by a hook
    // The frames' subpacket ends, frames apart by '|': "GW|GW|E".
    std::string ends() const {
      std::string out;
      for (const Frame& f : frames) out += (out.empty() ? "" : "|") + f.ends;
      return out;
    }
    std::vector<uint32_t> frame_positions() const {
      std::vector<uint32_t> out;
      for (const Frame& f : frames) out.push_back(f.pos);
      return out;
    }
    // The chunks laid out at their positions, later ones over earlier ones.
    Bytes image() const {
      Bytes out;
      for (const auto& [pos, data] : chunks) {
        if (out.size() < pos + data.size()) out.resize(pos + data.size());
        std::copy(data.begin(), data.end(), out.begin() + pos);
      }
      return out;
    }
  };
  // A subpacket that arrived (`eof` clear; `pos` is the offset after it) or
  // a ZEOF (`pos` its position).
  struct Event {
    bool eof;
    uint32_t pos;
    int end;
    std::size_t size;
  };
  enum class Reply {
    Default,  // the receiver answers as usual
    Own,      // the hook answered (or chose not to)
    Done,     // the hook ended the exchange
  };

  // Plays the receiver of one file: reads the ZFILE offer, answers ZRPOS at
  // `start`, then takes every frame; a ZCRCW subpacket (and a ZCRCQ one with
  // `ack_q`) is answered with ZACK at the offset after it, a ZEOF with ZRINIT,
  // unless `hook` answers in its place.
  Received receive(uint32_t start, const std::function<Reply(const Event&)>& hook = {}, bool ack_q = false) {
    Received r;
    r.offer = header();
    EXPECT_EQ(r.offer.type, ZFILE);
    if (r.offer.type != ZFILE) return r;
    r.info = subpacket(r.offer.format);
    answer_at(ZRPOS, start);
    for (;;) {
      zwire::Header h = header();
      if (!h.good()) return r;
      EXPECT_TRUE(h.before.empty()) << h.before.size() << " bytes before a binary header";
      if (h.type == ZEOF) {
        r.eofs.push_back(h.pos());
        Reply reply = hook ? hook(Event{true, h.pos(), -1, 0}) : Reply::Default;
        if (reply == Reply::Own) continue;
        if (reply == Reply::Default) answer(ZRINIT, 0, 0, 0, CANFDX | CANOVIO | CANFC32);
        r.complete = true;
        return r;
      }
      EXPECT_EQ(h.type, ZDATA);
      if (h.type != ZDATA) return r;
      r.frames.push_back(Frame{h.pos(), "", {}});
      uint32_t pos = h.pos();
      for (;;) {
        zwire::Subpacket s = subpacket(h.format);
        if (!s.good()) return r;
        r.chunks.emplace_back(pos, s.data);
        r.plain_controls += s.plain_controls;
        pos += static_cast<uint32_t>(s.data.size());
        r.frames.back().ends += "EGQW"[s.end - 'h'];
        r.frames.back().sizes.push_back(s.data.size());
        Reply reply = hook ? hook(Event{false, pos, s.end, s.data.size()}) : Reply::Default;
        if (reply == Reply::Done) {
          r.complete = true;
          return r;
        }
        if (reply == Reply::Default && (s.end == ZCRCW || (s.end == ZCRCQ && ack_q))) answer_at(ZACK, pos);
        if (s.end == ZCRCE || s.end == ZCRCW) break;
      }
    }
  }

  zwire::Reader wire_{nullptr};
  std::atomic<bool> running_{false};
  Bytes info_;
  std::vector<std::string> argv_;
  std::vector<char*> pointers_;
};
