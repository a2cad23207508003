// SPDX-License-Identifier: MIT
// Limits of the sender and their relations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/block_format.h"
#include "frame/limits.h"
#include "line/limits.h"

namespace sender_limits {
constexpr std::size_t kTxBuffer = kLongBlock;   // one block or subpacket of data, or the file information
constexpr std::size_t kWorkingName = 257;       // 255 characters, room for the '.' that -d may insert, NUL
constexpr uint64_t kLargestFile = 0xFFFFFFFFu;  // sizes above this cannot be announced or positioned
constexpr std::size_t kInputBuffer = 4096;      // bytes read ahead for ASCII mode's byte-by-byte reads
constexpr int kTreeDepth = 32;                  // --recursive: directory levels a tree is walked down
constexpr std::size_t kTreePath = 4096;         // --recursive: the path of an entry, from the tree as named
constexpr int kReadTimeout = 600;               // tenths: the line's read time-out unless -t sets one
constexpr int kShortestReadTimeout = 10;        // tenths: -t takes no less
constexpr int kLongestReadTimeout = 1000;       // tenths: nor more
// XMODEM/YMODEM.
constexpr int kBlockTries = 11;     // transmissions of one block
constexpr int kEotTries = 10;       // EOTs before giving up
constexpr int kPathnameWait = 800;  // tenths: wait for the receiver before each file
constexpr int kCanPause = 20;       // tenths: wait for the CAN that confirms a cancel
// A NAK, 'C' or 'G' is the receiver's request only when it stands alone:
// no text right before it, and none within this long after it (and three
// characters' time at the bit rate).  A far program writes its text in one
// go; a receiver sends its request and waits seconds for the answer.
constexpr int kAloneMs = 50;
// The far end's text shown while the sender waits for its receiver
// (sender/far_text.h): characters of one line, lines in a run.
constexpr std::size_t kFarTextLine = 160;
constexpr int kFarTextLines = 24;
// Around a block's data: the lead byte, the number and its complement, and a
// check of two bytes (CRC-16) at most; the block made ready ahead holds one
// transmission of the longest block.
constexpr std::size_t kBlockFrame = 1 + kBlockNumberBytes + 2;
constexpr std::size_t kLongestBlock = kLongBlock + kBlockFrame;
// Bytes that answer nothing, taken while waiting for one answer, before the
// wait counts as timed out: a line that never stops talking (noise, an echo
// loop) would otherwise hold the sender for ever.
constexpr int kNoiseLimit = 16384;
// ZMODEM.
constexpr int kMaxLeadingNulls = 1024;       // ZNULLS is taken up to this
constexpr int kInitHeaders = 10;             // headers read while waiting for ZRINIT
constexpr int kSinitTries = 20;              // ZSINIT sent before giving up
constexpr unsigned kMinRxbuflen = 32;        // a receiver's buffer length below this means none
constexpr unsigned kMaxRxbuflen = 1024;      // nor above this
constexpr int kSmallestSubpacketLimit = 24;  // bytes: -L takes no less, nor more than kLongBlock
constexpr int kSmallestFrameLimit = 32;      // bytes: -l takes no less, nor more than kLongBlock
// The subpacket length the bit rate allows, bits per second: above each
// rate its length, the steps applied in turn (at 300 or less blklen stays).
struct RateStep {
  uint32_t above;  // bits per second
  int blklen;      // bytes
};
constexpr RateStep kBlklenByRate[] = {{300, 256}, {1200, 512}, {2400, kLongBlock}};
constexpr int kRepeatedInitWait = 50;         // tenths: quiet after a repeated ZRINIT before ZFILE again
constexpr int kSyncRepeatsBeforeHalving = 4;  // ZRPOS at one offset taken before blklen is halved
constexpr int kSmallestBlklen = 32;           // blklen is not halved at or below this
// ZRPOS taken for one file while the receiver's furthest offset stands
// still; the next fails the file (a receiver that asks and asks again and
// takes nothing would keep the sender going for ever).
constexpr int kIdleRepositions = 40;
constexpr int kOfferAnswers = 50;   // headers read after one file's offers before the receiver is given up
constexpr int kSyncStrays = 100;    // headers in one wait for the receiver that are no answer to it
constexpr int kFinTries = 10;       // ZFIN sent at most at the end of a session
constexpr int kCommandTries = 11;   // -C unless given: time-outs while a command runs
constexpr int kCommandWait = 100;   // tenths: ReadTimeout while a command runs at the far end
constexpr int kCommandStrays = 20;  // unexpected answers to a command before giving up
// A completion code that is no exit status (above 255, or negative, as the
// -1 of a receiver that ran nothing) ends kw with this status: never 0.
constexpr int kStatusOfOtherCodes = 255;
constexpr std::size_t kProgramPath = 4096;  // the path of this program's executable, and of gw beside it
// ZCRC: the file's CRC is computed for at most this many counts in one
// offer; a count asked again is answered with what was computed for it, and
// a further count fails the file (a receiver could else make the sender read
// the file again and again).
constexpr int kCrcReads = 3;
// -w N: the window is N, at least kSmallestWindow bytes, rounded down to a
// multiple of kWindowStep; a ZCRCQ asks for an acknowledgement
// kAckRequestsPerWindow times a window.  Unless -L set a shorter one, a
// subpacket is no longer than that spacing when it is below kLongBlock.
constexpr uint32_t kSmallestWindow = 256;
constexpr uint32_t kWindowStep = 64;
constexpr uint32_t kAckRequestsPerWindow = 4;
// Streaming.
constexpr int kAnswerRestWait = 5;  // tenths: for each byte of a header whose start came while data streams
constexpr int kResyncFill = 24;     // bytes after a frame cut short, so that no header start in it takes the next
// A frame start made ready while the sender waits for an answer: the NULs, a
// ZDATA header and one subpacket, every byte escaped.
constexpr std::size_t kFrameStart = kMaxLeadingNulls + frame_limits::kLongestBinaryHeader +
                                    frame_limits::longest_subpacket(kTxBuffer);
// A second interrupt ends kw when it comes while the first is handled or
// within this long after the data went on: a user pressing the key again.
constexpr long long kSecondInterruptMs = 3000;
// -T.
constexpr int kTestPasses = 6;           // passes of test text
constexpr int kTestTextPerPass = 20000;  // characters of test text a pass writes at least
constexpr char kTestText[] = "The quick brown fox jumped over the lazy dog's back 1234567890\r\n";
constexpr int kTestTextLength = sizeof kTestText - 1;  // characters: one write of the text
constexpr int kTestEndPause = 3;                       // seconds between the cancel sequence and the count
static_assert(kIdleRepositions > kSyncRepeatsBeforeHalving + 10,
              "the repeats that shorten the subpackets to kSmallestBlklen, and some at that length, come first");
static_assert(kMaxRxbuflen <= kTxBuffer, "a whole receiver buffer fits one subpacket read");
static_assert(kFrameStart <= line_limits::kOutputBuffer, "a frame start made ready joins the line's queue whole");
static_assert(kResyncFill > 2 * 9 + 3, "the fill outlasts any header start cut off before it");
static_assert(kWorkingName <= kTxBuffer / 2, "a name and its information text fit the information block");
static_assert(kBlklenByRate[2].blklen <= static_cast<int>(kTxBuffer), "a subpacket fits the buffer it is read into");
static_assert(kSmallestWindow % kWindowStep == 0, "the smallest window is a whole number of steps");
static_assert(kSmallestWindow / kAckRequestsPerWindow >= kMinRxbuflen, "the smallest spacing is a usable subpacket");
static_assert(kTestTextLength == 64, "the test text is 64 characters");
static_assert(kSmallestFrameLimit == static_cast<int>(kMinRxbuflen),
              "every -l shortens a receiver's buffer it is below");
static_assert(kShortestReadTimeout <= kReadTimeout && kReadTimeout <= kLongestReadTimeout, "-t bounds the start value");
}  // namespace sender_limits
