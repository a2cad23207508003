// SPDX-License-Identifier: MIT
// Writes the seed corpora of the session, streaming, pass-over, block,
// file-information and command-line targets: small sessions as a well-behaved peer plays them,
// built with the test suites' wire encoders, so that each run starts from
// inputs that pass the CRCs and reach deep into the exchanges.
//   make_seeds DIR     writes DIR/<target>/<seed> (DIR is fuzz/corpus)
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/receiver/blocks_wire.h"
#include "tests/receiver/zmodem_sender.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zwire::operator+;

// Set by main before the first seed is written; seed() builds each path from it, so it must name a
// directory that already exists.
std::string Root;
// Seeds that could not be written. seed() counts and goes on, so one bad path does not hide the
// others, and main turns the count into the exit status.
int Failures = 0;

// Writes one input as Root/target/name. A seed of the same name is replaced, so a second run
// refreshes the corpus and names must be unique within a target.
void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string dir = Root + "/" + target;
  // The result is ignored because the directory exists from the target's second seed on. A real
  // failure, such as a missing Root, shows when the file cannot be opened.
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // fclose belongs to the test: buffered bytes may reach the disk only there, so a full disk can
  // first show at that point.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
    ++Failures;
  }
}

// Takes the string by its length, not up to a NUL, so NULs inside a std::string are kept. The
// file-information blocks rely on this.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + b;
  return out;
}

// The receiver: flags byte, then LocalManagement and the chunk size less one
// (63: one read).
Bytes zreceive(uint8_t flags, int chunk, const Bytes& session) {
  // The chunk fills the upper six bits and leaves LocalManagement 0, so it must stay within 0 to
  // 63: 63 gives 0xfc and 4 gives 0x10, while 64 would wrap to 0.
  return Bytes{flags, static_cast<uint8_t>(chunk << 2)} + session;
}

// Each session is the sender's whole side written in advance. Nothing here reads an answer, so
// every position and every step to the next file has to be the one the receiver's expected reply
// would lead to.
void receiver_sessions() {
  using namespace zwire;
  const Sender crc16;
  Sender crc32;
  crc32.crc32 = true;
  // A copy made after crc32 was switched on, so this sender uses CRC-32 as well as full escaping.
  Sender escaped = crc32;
  escaped.escape_all = true;
  const Bytes small = data_bytes(300, 1);
  // Ten bytes, the same text files_fuzz.cpp plants. The resume seed depends on both its contents
  // and its length.
  const Bytes planted = text("0123456789");

  seed("zreceive_fuzz", "one_file_crc16",
       zreceive(0, 63, crc16.offer("a.bin", "300 14524770400 100644") + crc16.stream(0, small) + Sender::finish()));
  // A chunk of 4 means reads of five bytes, so headers and subpackets are split across reads. The
  // second offer gives a length only, with no time or mode.
  seed("zreceive_fuzz", "two_files_crc32_cut",
       zreceive(0, 4,
                crc32.offer("one", "300 0 100644") + crc32.stream(0, small) + crc32.offer("two", "5") +
                    crc32.stream(0, text("hello")) + Sender::finish()));
  seed("zreceive_fuzz", "escaped_controls",
       zreceive(8, 63,
                escaped.attention("", 0x40) + escaped.offer("e", "256") + escaped.stream(0, data_bytes(256, 0)) +
                    Sender::finish()));
  // The stream begins again at 100, where the first subpacket ended, as a receiver that kept only
  // that one would ask.
  seed("zreceive_fuzz", "attention_and_recovery",
       zreceive(0, 63,
                crc16.attention("\xde\x03") + crc16.offer("r", "300") +
                    crc16.data(0, {{slice(small, 0, 100), kEndG}, {slice(small, 100, 200), kEndG, true}}) +
                    crc16.stream(100, small) + Sender::finish()));
  // A subpacket ending in ZCRCW closes its frame, so the last 100 bytes need a data header of
  // their own at 200. The ZEOF carries 300, the length offered.
  seed("zreceive_fuzz", "acknowledged_subpackets",
       zreceive(0, 63,
                crc16.offer("w", "300") +
                    crc16.data(0, {{slice(small, 0, 100), kEndQ}, {slice(small, 100, 200), kEndW}}) +
                    crc16.data(200, {{slice(small, 200, 300), kEndE}}) + crc16.eof(300) + Sender::finish()));
  // The CRC covers the ten planted bytes and the data starts at 10, just behind them, in a file
  // offered as 20 bytes long. Changing the planted text means changing all three together.
  seed("zreceive_fuzz", "resume_matching_copy",
       zreceive(0x80, 63,
                crc32.offer("f", "20 0 100644", 3) + crc32.header(kZcrc, wire::crc32_of(planted)) +
                    crc32.stream(10, data_bytes(20, 3)) + Sender::finish()));
  // No data follows the first offer: the sender goes straight to the next file, as it does after a
  // ZSKIP.
  seed("zreceive_fuzz", "existing_file_skipped",
       zreceive(0x80, 63,
                crc16.offer("f", "5") + crc16.offer("g", "5") + crc16.stream(0, text("world")) + Sender::finish()));
  seed("zreceive_fuzz", "existing_file_replaced",
       zreceive(0x84, 63, crc16.offer("f", "5", 0, 4) + crc16.stream(0, text("world")) + Sender::finish()));
  // The literal is split before "after" because a hex escape takes every hex digit that follows,
  // and the a and f would become part of \x1a.
  seed("zreceive_fuzz", "text_file",
       zreceive(0, 63,
                crc16.offer("t.txt", "", 2) +
                    crc16.stream(0, text("line\r\nline\r\n\x1a"
                                         "after")) +
                    Sender::finish()));
  seed("zreceive_fuzz", "discard_output",
       zreceive(1, 63, crc32.offer("d", "300") + crc32.stream(0, small) + Sender::finish()));
  // Type 18 is ZCOMMAND, and the subpacket behind it holds the command text. The fork in
  // no_commands.cpp fails, so no shell starts.
  seed("zreceive_fuzz", "command",
       zreceive(0, 63, crc16.flags(18, 0) + crc16.sub(wire::text("echo hello"), kEndW) + Sender::finish()));
  seed("zreceive_fuzz", "command_restricted",
       zreceive(2, 63, crc16.flags(18, 2) + crc16.sub(wire::text("echo hello"), kEndW) + Sender::finish()));
  // Types 17 and 15 are ZFREECNT and ZCOMPL, sent here before any file is offered.
  seed("zreceive_fuzz", "free_space_and_completion",
       zreceive(0, 63,
                wire::hex_header(17, 0, 0, 0, 0) + wire::hex_header(15, 0, 0, 0, 0) + crc16.offer("c", "3") +
                    crc16.stream(0, text("abc")) + Sender::finish()));
  // Names that climb, start at the root, or climb from inside a directory. Data follows only the
  // last offer, since a sender whose file is refused moves on to the next.
  seed("zreceive_fuzz", "hostile_names",
       zreceive(0, 63,
                crc16.offer("../up", "3") + crc16.offer("/etc/x", "3") + crc16.offer("a/../../x", "3") +
                    crc16.offer("ok", "3") + crc16.stream(0, text("abc")) + Sender::finish()));
  seed("zreceive_fuzz", "restricted_names",
       zreceive(2, 63, crc16.offer("sub/../../x", "3") + crc16.stream(0, text("abc")) + Sender::finish()));
  // Only 100 of the 300 bytes are sent, in a subpacket that promises more, before the ZSKIP header
  // breaks in.
  seed("zreceive_fuzz", "skipped_by_sender",
       zreceive(0, 63,
                crc16.offer("s", "300") + crc16.data(0, {{slice(small, 0, 100), kEndG}}) +
                    wire::hex_header(kZskip, 0, 0, 0, 0) + crc16.offer("t", "3") + crc16.stream(0, text("abc")) +
                    Sender::finish()));
  // The ZEOF says 7 when no data has been sent, so it cannot match the receiver's position; the
  // proper stream from 0 comes after it.
  seed("zreceive_fuzz", "stale_eof_and_znak",
       zreceive(0, 63,
                crc16.offer("z", "3") + crc16.eof(7) + crc16.header(kZnak, 0) + crc16.stream(0, text("abc")) +
                    Sender::finish()));
}

// The sender: its settings (five bytes) and the receiver's answers.
Bytes zsend(uint8_t a, uint8_t b, uint16_t size, uint8_t window, const Bytes& answers) {
  // The size goes low byte first: 3000 is 0x0bb8 and becomes b8 0b. It cannot exceed 65535.
  return Bytes{a, b, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), window} + answers;
}

// The receiver's side written in advance. The usual order is ZRINIT, ZRPOS to start the data,
// ZRINIT again once the file has ended, and ZFIN to close; the other seeds bend that order.
void sender_sessions() {
  using namespace zwire;
  constexpr int kZchallenge = 14, kZcommand = 18, kZcompl = 15;
  const Bytes init = zrinit();
  // 2400 bit/s: 512-byte subpackets.
  const uint8_t rate2400 = 2 << 4;
  seed("zsend_fuzz", "whole_file", zsend(0, rate2400, 300, 0, init + rpos(0) + init + zfin()));
  seed("zsend_fuzz", "crc16_whole_file", zsend(1, rate2400, 1500, 0, init + rpos(0) + init + zfin()));
  seed("zsend_fuzz", "crc_request_then_resume",
       zsend(0, rate2400, 1500, 0, init + wire::hex_header_at(kZcrc, 101) + rpos(100) + rpos(512) + init + zfin()));
  seed("zsend_fuzz", "skipped", zsend(0, rate2400, 300, 0, init + zskip() + zfin()));
  seed("zsend_fuzz", "repeated_init_then_offer", zsend(0, rate2400, 300, 0, init + init + rpos(0) + init + zfin()));
  // One ZACK for each 512-byte subpacket; the last step is only 440 bytes, from 2560 to the file's
  // end at 3000.
  seed("zsend_fuzz", "window_acknowledged",
       zsend(0x10, rate2400, 3000, 0,
             init + rpos(0) + ack(512) + ack(1024) + ack(1536) + ack(2048) + ack(2560) + ack(3000) + init + zfin()));
  // The first two bytes of ZRINIT give the receiver's buffer size, low byte first: 0 and 1 make
  // 256, hence ZACKs 256 apart. The ZRPOS to 512 asks again for data from a point already
  // acknowledged.
  seed("zsend_fuzz", "small_receiver_buffer",
       zsend(0, 3 << 4, 2000, 0,
             wire::hex_header(kZrinit, 0, 1, 0, kCaps) + rpos(0) + ack_w(256) + ack_w(512) + rpos(512) + ack_w(768) +
                 init + zfin()));
  seed("zsend_fuzz", "escape_asked", zsend(2, rate2400, 100, 0, init + ack(1) + rpos(0) + init + zfin()));
  // The challenge value has four different bytes, so an echo with its bytes in the wrong order
  // cannot pass for the right one.
  seed("zsend_fuzz", "challenge_and_command",
       zsend(0, rate2400, 100, 0,
             wire::hex_header_at(kZchallenge, 0x12345678) + wire::hex_header(kZcommand, 0, 0, 0, 0) + init + rpos(0) +
                 init + zfin()));
  seed("zsend_fuzz", "command_completed",
       zsend(4, rate2400, 0, 0, init + init + wire::hex_header_at(kZcompl, 3) + zfin()));
  seed("zsend_fuzz", "command_starts_sender",
       zsend(4, rate2400, 0, 0,
             init + wire::hex_header(kZrqinit, 0, 0, 0, 0) + wire::hex_header_at(kZcompl, 0) + zfin()));
  // Shared by the next two seeds, so that they differ in nothing but one bit of the first settings
  // byte.
  const Bytes sender_started = init + wire::hex_header(kZrqinit, 0, 0, 0, 0) + wire::hex_header_at(kZcompl, 0) + zfin();
  seed("zsend_fuzz", "notice_answered_by_sender", zsend(4 | 0x40, rate2400, 0, 0, sender_started));
  seed("zsend_fuzz", "command_starts_sender_none_beside", zsend(4 | 0x80, rate2400, 0, 0, sender_started));
  // With the first one, seven requests in a row for position 0, so the sender makes no progress
  // until the ZRPOS to 1024.
  seed("zsend_fuzz", "resend_halved",
       zsend(0, 3 << 4, 4096, 0, init + rpos(0) + repeat(rpos(0), 6) + rpos(1024) + init + zfin()));
}

// The streaming sender: its settings, the file's size, the window step,
// the first ZRPOS and the write room, then the records of the receiver's
// answers (zstream_fuzz.cpp).
Bytes zstream(uint8_t settings, std::size_t file_size, uint8_t window, uint8_t start_and_room,
              const std::vector<Bytes>& records) {
  // The size field has 16 bits, so from 16384 bytes on it counts in fours: 65536 is stored as
  // 16384 and 160 KiB as 40960. A large size must be a multiple of 4 or the remainder is lost.
  const bool large = file_size >= 16 * 1024;
  const std::size_t steps = large ? file_size / 4 : file_size;
  // Bit 0x10 of the last byte tells the two units apart, so callers must leave it clear in
  // start_and_room.
  Bytes out = {settings, static_cast<uint8_t>(steps), static_cast<uint8_t>(steps >> 8), window,
               static_cast<uint8_t>(start_and_room | (large ? 0x10 : 0))};
  for (const Bytes& r : records) out = out + r;
  return out;
}

// One answer: its kind and how it is placed, how much more output it waits
// for (256-byte steps), and its value.
Bytes answer(uint8_t kind, uint8_t after, uint16_t value = 0) {
  // Always four bytes, value low byte first. The wait fits one byte, so 255 steps, or 65280 bytes
  // of output, is the longest.
  return Bytes{kind, after, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

void streaming_sessions() {
  // The kind takes the low three bits, so values stop at 7; the placing flags below start at bit 3
  // and are added with an or.
  constexpr uint8_t kZrpos = 0, kZack = 1, kInit = 2, kSkip = 3, kNoise = 6, kCancel = 7;
  constexpr uint8_t kFurther = 1 << 3, kBinary = 1 << 5, kPause = 1 << 6;
  constexpr uint8_t kWindow = 4, kFast = 3 << 4;
  // The whole file in one stream, the receiver's ZRINIT once the sender
  // waits after ZEOF.
  seed("zstream_fuzz", "whole_file", zstream(kFast, 65536, 0, 0, {answer(kNoise, 255), answer(kInit | kPause, 0)}));
  // 128 steps of 256 bytes are 32768, so the ZRINIT comes when half of the 65536 bytes are out.
  seed("zstream_fuzz", "ready_in_mid_stream", zstream(kFast, 65536, 0, 0, {answer(kInit, 128)}));
  // 160 KiB: the stream's own window of 128 KiB fills, and the ZCRCQ's
  // ZACKs open it again.
  seed("zstream_fuzz", "stream_window_full",
       zstream(kFast, 160 * 1024, 0, 0,
               {answer(kZack, 140, 1024), answer(kZack | kPause, 0, 4096), answer(kZack | kPause, 0, 8192),
                answer(kInit | kPause, 0)}));
  seed("zstream_fuzz", "skipped_in_mid_stream", zstream(kFast, 65536, 0, 0, {answer(kSkip | kBinary, 64)}));
  // A damaged subpacket in a window of 4096: ZRPOS while the window
  // streams, then ZACKs that move the window on, and the end.
  seed("zstream_fuzz", "reposition_in_window",
       zstream(kFast | kWindow, 16384, 60, 0,
               {answer(kZrpos, 12, 128), answer(kZack | kPause, 0, 192), answer(kZack | kPause, 0, 448),
                answer(kZack | kPause, 0, 704), answer(kZack | kPause, 0, 960), answer(kInit | kPause, 0)}));
  // A receiver that asks for one byte more each time.
  std::vector<Bytes> creeping;
  // The records are identical; kFurther makes the 1 count onward, so the position still moves.
  for (int i = 0; i < 45; ++i) creeping.push_back(answer(kZrpos | kFurther | kPause, 0, 1));
  seed("zstream_fuzz", "one_byte_further", zstream(kFast, 8192, 0, 0, creeping));
  // The writes hand the device 64 bytes at a time: a ZRPOS cuts a frame in
  // the middle of a subpacket.
  seed("zstream_fuzz", "frame_cut_by_reposition",
       zstream(kFast, 32768, 0, 3 << 2,
               {answer(kZrpos, 8, 64), answer(kZack | kPause, 0, 128), answer(kNoise, 120),
                answer(kInit | kPause, 0)}));
  // The second ZACK has a lower value than the first, 8 after 16, which makes it the stale one.
  seed("zstream_fuzz", "stale_ack_then_cancel",
       zstream(kFast | kWindow | 1, 8192, 0, 1,
               {answer(kZack | kPause, 0, 16), answer(kZack | kBinary | kPause, 0, 8), answer(kCancel, 8)}));
}

// The receiver's pass-over: CRC-32 and escaping, the read size, the length
// announced (64-byte steps), then the records of the sender's stream
// (zpassover_fuzz.cpp).
Bytes zpassover(uint8_t settings, int chunk, uint8_t announced, const std::vector<Bytes>& records) {
  // The settings have only the low two bits, as the chunk starts at bit 2. The announced byte
  // counts 64s: 32 means 2048 bytes.
  Bytes out = {static_cast<uint8_t>(settings | chunk << 2), announced};
  for (const Bytes& r : records) out = out + r;
  return out;
}

void passover_sessions() {
  constexpr uint8_t kData = 0, kSub = 1, kEof = 2, kNoise = 3, kPause = 4, kCut = 6;
  constexpr uint8_t kAtSender = 0, kAtReceiver = 1;
  // The low two bits choose the subpacket's ending and the bits above them the harm done to it, so
  // kG | kDamaged is a damaged subpacket of a frame that streams on.
  constexpr uint8_t kE = 0, kG = 1, kQ = 2, kW = 3, kDamaged = 1 << 2, kCutOff = 2 << 2;
  auto rec = [](uint8_t kind, uint8_t a, uint8_t b) { return Bytes{kind, a, b}; };
  // The ZCRCG ending keeps the frame open, so this can be repeated without a new data header.
  const Bytes g256 = rec(kSub, kG, 64);
  // A damaged subpacket in the middle of a window: the rest of it passed
  // over, the frame asked for, then the end.
  seed("zpassover_fuzz", "damaged_in_window",
       zpassover(1, 63, 32,
                 {rec(kData, kAtSender, 0), g256, g256, rec(kSub, kG | kDamaged, 64), g256, g256, rec(kSub, kQ, 64),
                  rec(kData, kAtReceiver, 0), g256, g256, g256, rec(kSub, kE, 64), rec(kEof, kAtReceiver, 0)}));
  // A frame and an end from before the ZRPOS, between the damage and the
  // frame asked for; read in small pieces.
  seed("zpassover_fuzz", "stale_frame_and_end",
       zpassover(0, 7, 16,
                 {rec(kData, kAtSender, 0), g256, rec(kSub, kW | kDamaged, 64), rec(kData, kAtSender, 0), g256,
                  rec(kEof, kAtSender, 0), rec(kData, kAtReceiver, 0), g256, g256, rec(kSub, kE, 0),
                  rec(kEof, kAtReceiver, 0)}));
  // A subpacket cut off, noise and a header cut off, a pause that times the
  // receiver out, then the data again; every control character escaped.
  seed("zpassover_fuzz", "cut_noise_and_pause",
       zpassover(3, 63, 8,
                 {rec(kData, kAtSender, 0), g256, rec(kSub, kG | kCutOff, 64), rec(kNoise, 0x2a, 40), rec(kCut, 10, 0),
                  rec(kPause, 0, 25), rec(kData, kAtReceiver, 0), rec(kSub, kE, 64), rec(kEof, kAtReceiver, 0)}));
}

// The block reader: settings, the announced length, the chunk, the line.
Bytes blocks(uint8_t settings, uint16_t length, uint8_t chunk, const Bytes& line) {
  // The length goes low byte first, 300 as 2c 01, and takes its two bytes even when no length is
  // announced.
  return Bytes{settings, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), chunk} + line;
}

void block_exchanges() {
  using namespace blocks_player;
  // Bits to combine with the low two of the settings, where 1 goes with block 0 and 2 with a
  // file's blocks from 1 on. The last argument of block() must agree with kCrc: true for a CRC,
  // false for a checksum.
  constexpr uint8_t kCrc = 4, kAnnounced = 16, kText = 32;
  const Bytes info = info_data("a.bin", "300 14524770400 100644");
  seed("blocks_fuzz", "info_block_crc", blocks(1 | kCrc, 0, 7, block(0, info, true)));
  seed("blocks_fuzz", "info_block_after_eot", blocks(1 | kCrc, 0, 3, Bytes{kEot} + Bytes{kEot} + block(0, info, true)));
  seed("blocks_fuzz", "info_block_1k", blocks(1 | kCrc, 0, 31, block(0, pattern(1024, 5), true)));
  const Bytes d1 = pattern(128, 1), d2 = pattern(128, 2), d3 = pattern(128, 3);
  // Three blocks carry 384 bytes but 300 are announced, so only the first 44 bytes of the third
  // belong to the file.
  seed("blocks_fuzz", "file_crc_announced",
       blocks(2 | kCrc | kAnnounced, 300, 5,
              block(1, d1, true) + block(2, d2, true) + block(3, d3, true) + Bytes{kEot}));
  // Blocks are numbered one by one whatever their size: the 128-byte block after the one of 1024
  // is still number 2.
  seed("blocks_fuzz", "file_checksum_1k",
       blocks(2, 0, 9, block(1, pattern(1024, 7), false) + block(2, d1, false) + Bytes{kEot}));
  Bytes damaged = block(2, d2, true);
  // The block's three leading bytes put index 50 inside the data. The CRC was computed before the
  // bit is flipped, so it no longer fits; an intact block 2 and then a repeat of it follow.
  damaged[50] ^= 1;
  seed("blocks_fuzz", "file_damaged_and_duplicate",
       blocks(2 | kCrc, 0, 1, block(1, d1, true) + damaged + block(2, d2, true) + block(2, d2, true) + Bytes{kEot}));
  // The first EOT comes after 128 of the 200 announced bytes; block 2 then brings the rest.
  seed("blocks_fuzz", "file_early_eot",
       blocks(2 | kCrc | kAnnounced, 200, 13, block(1, d1, true) + Bytes{kEot} + block(2, d2, true) + Bytes{kEot}));
  seed("blocks_fuzz", "file_text",
       blocks(2 | kCrc | kText, 0, 2, block(1, info_data("a\r\nb", "\x1a"), true) + Bytes{kEot}));
  seed("blocks_fuzz", "file_cancelled", blocks(2 | kCrc, 0, 1, block(1, d1, true) + Bytes{kCan, kCan}));
  // After block 1 only 2 or a repeat of 1 makes sense, so 5 means the two sides have lost step.
  seed("blocks_fuzz", "block_sync_error", blocks(2 | kCrc, 0, 4, block(1, d1, true) + block(5, d2, true)));
  // The byte after a block number must be its complement, 252 for 3, so 3, 3 is no valid header
  // and the whole block follows it.
  seed("blocks_fuzz", "one_block_garbled_number", blocks(0 | kCrc | 8, 0, 2, Bytes{kSoh, 3, 3} + block(3, d3, true)));
}

// File information: flags, ZF0, ZF1, planted files, then the block.
Bytes info(uint8_t flags, uint8_t conversion, uint8_t management, uint8_t files, const std::string& block) {
  // The order of the first four bytes is the one files_fuzz.cpp reads; the rest is the block, of
  // which it uses at most 1024 bytes.
  return Bytes{flags, conversion, management, files} + text(block);
}

void file_information() {
  // Built by count because a "\0" literal would turn into an empty string and the fields would run
  // together.
  const std::string nul(1, '\0');
  seed("files_fuzz", "name_and_text", info(0x10, 0, 0, 0, "a.bin" + nul + "300 14524770400 100644 0 1 300" + nul));
  seed("files_fuzz", "name_alone_flattened", info(0, 0, 0, 0, "dir/sub/x." + nul));
  seed("files_fuzz", "ymodem_upper_case", info(0, 0, 0, 0, "README.TXT" + nul + "5" + nul));
  seed("files_fuzz", "into_directory", info(0x10, 1, 0, 8, "d/new" + nul + "5 0 100644" + nul));
  // The 4 plants a file "a", and neither the flags nor ZF1 give leave to replace it, so the target
  // checks that its ten bytes survive.
  seed("files_fuzz", "existing_refused", info(0x10, 0, 0, 4, "a" + nul + "5" + nul));
  // The 12 plants both "a" and "d/a". Leave to replace comes twice, from the flag 0x04 and from
  // ZF1.
  seed("files_fuzz", "existing_replaced", info(0x14, 0, 4, 12, "d/a" + nul + "5" + nul));
  seed("files_fuzz", "existing_appended", info(0x14, 0, 3, 4, "a" + nul + "5" + nul));
  // Flag 0x20 permits resuming, and the planted ten bytes are fewer than the 100 offered, as the
  // target requires of a resumable copy.
  seed("files_fuzz", "resumable", info(0x30, 3, 0, 4, "a" + nul + "100 0 100644" + nul));
  seed("files_fuzz", "text_conversion", info(0x10, 2, 0, 0, "t.txt" + nul + "12" + nul));
  seed("files_fuzz", "restricted_climb", info(0x18, 0, 0, 0, "x/../../y" + nul + "1" + nul));
  seed("files_fuzz", "restricted_existing", info(0x18, 0, 0, 4, "a" + nul + "1" + nul));
  seed("files_fuzz", "absolute", info(0x10, 0, 0, 0, "/tmp/x" + nul + "1" + nul));
  // With no NUL at the end, a search for one that ignores the length runs off the exactly sized
  // buffer.
  seed("files_fuzz", "unterminated", info(0x10, 0, 0, 0, "no end"));
  // 303 bytes in all, well below the 1024 limit, so the name arrives whole with its length field.
  seed("files_fuzz", "too_long", info(0x10, 0, 0, 0, std::string(300, 'n') + nul + "1" + nul));
  seed("files_fuzz", "discarded", info(0x50, 0, 0, 0, "gone" + nul + "1" + nul));
  // The mode is octal and its 20000 part marks a character device; the target demands that an
  // accepted name be a regular file.
  seed("files_fuzz", "device_mode", info(0x10, 0, 0, 0, "dev" + nul + "1 0 20644" + nul));
  seed("files_fuzz", "local_protect", info(0x10, 0, 4, 5, "a" + nul + "1" + nul));
}

// Command lines: the file-information header (16 bytes), then the
// arguments separated by NULs.
Bytes command_line(const std::vector<std::string>& args, uint8_t settings = 0) {
  // Sixteen bytes of which only the first varies; the arguments start right behind them, so the
  // count must not change.
  Bytes out = {settings, 0x2c, 0x01, 0, 0, 0x00, 0x5e, 0x5a, 0x65, 0xa4, 0x81, 2, 0x40, 0x01, 0, 0};
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A NUL goes between arguments and not after the last, so a space stays inside its argument:
    // "ls -l" is one.
    if (i > 0) out.push_back(0);
    out = out + text(args[i]);
  }
  return out;
}

void command_lines() {
  seed("cmdline_fuzz", "kw_files", command_line({"kw", "-ve", "-w", "2048", "dir/file.txt", "b"}));
  seed("cmdline_fuzz", "kw_limits", command_line({"kw", "-L", "100", "-l", "512", "-t", "50", "x"}));
  seed("cmdline_fuzz", "kw_command", command_line({"kw", "-C", "3", "-c", "ls -l"}));
  seed("cmdline_fuzz", "kw_immediate_command", command_line({"kw", "-i", "echo"}));
  seed("cmdline_fuzz", "kj_dots", command_line({"/usr/bin/vkj", "-dk", "some.long.name.here"}, 3));
  seed("cmdline_fuzz", "kf_stdin", command_line({"-kf", "-", "-\\x"}, 8));
  seed("cmdline_fuzz", "kw_transparency", command_line({"kw", "-TT"}));
  seed("cmdline_fuzz", "gw_options", command_line({"gw", "-t", "50", "-yv", "-w", "1024", "-P", "/dev/ttyS0"}));
  seed("cmdline_fuzz", "gf_file", command_line({"gf", "-c", "name"}));
  seed("cmdline_fuzz", "gj_upper", command_line({"-gj", "-\\u+", "-B", "9600"}));
  seed("cmdline_fuzz", "names", command_line({"x", "../up", "/usr/spool/uucppublic/x", "/bin/rsh", "rksh", "-12x"}, 1));
  // Twenty nines exceed what 64 bits can hold, and the other number is negative.
  seed("cmdline_fuzz", "numbers", command_line({"kw", "-w", "99999999999999999999", "-B", "-1", "f"}));
}

}  // namespace

// Exit status 2 means wrong usage, 1 that some seed was not written, 0 that all were. Each group
// fills its own target directory, so their order is free, but Root has to be set first.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  Root = argv[1];
  receiver_sessions();
  sender_sessions();
  streaming_sessions();
  passover_sessions();
  block_exchanges();
  file_information();
  command_lines();
  return Failures == 0 ? 0 : 1;
}
