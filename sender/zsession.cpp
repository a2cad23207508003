// SPDX-License-Identifier: MIT
#include "sender/zsession.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "frame/limits.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/far_text.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/summary.h"
#include "sender/zanswer.h"
#include "sender/zmodem_state.h"
#include "sender/zstream.h"

namespace sender {
namespace {

using sender_limits::kMaxRxbuflen;
using sender_limits::kMinRxbuflen;

void clear_out_header() { std::memset(OutHeader, 0, sizeof OutHeader); }

long read_input_data(void*, uint8_t* data, std::size_t size) { return static_cast<long>(read_input(data, size)); }

bool input_is_regular_file() {
  FileStatus status{};
  return status_of_input(&status) && status.regular;
}

// The subpacket length: longer at higher bit rates (each step applied in
// turn, so the highest that matches wins), never above the receiver's
// buffer (none while streaming without -l) or the -L limit.
void choose_blklen() {
  if (blklen < kLongBlock) {
    for (const sender_limits::RateStep& step : sender_limits::kBlklenByRate) {
      if (Baudrate > step.above) blklen = step.blklen;
    }
  }
  if (Rxbuflen != 0 && blklen > static_cast<int>(Rxbuflen)) blklen = static_cast<int>(Rxbuflen);
  if (SubpacketLimit != 0 && SubpacketLimit < blklen) blklen = SubpacketLimit;
}

// The receiver takes a continuous stream (a buffer length of 0, full duplex,
// I/O during reception) and this side wants to stream to it.
bool can_stream(unsigned buffer_length) {
  constexpr int kBoth = CANFDX | CANOVIO;
  return line_extensions_on() && buffer_length == 0 && (ReceiverFlags & kBoth) == kBoth;
}

// While streaming the buffer length 0 stands: no ZCRCW but every -l bytes;
// a window, unless -w gave one, keeps what is on its way bounded.
void take_stream() {
  Rxbuflen = Tframlen >= static_cast<int>(kMinRxbuflen) ? static_cast<unsigned>(Tframlen) : 0;
  if (Txwindow == 0) {
    Txwindow = frame_limits::kStreamWindow;
    Txwspac = static_cast<int>(frame_limits::kStreamSpacing);
  }
  log_verbose("streaming: Rxbuflen=%d Txwindow=%u", static_cast<int>(Rxbuflen), Txwindow);
}

// The receiver's ZRINIT: its capabilities and the lengths that follow.
int take_capabilities() {
  ReceiverFlags = InHeader[ZF0];
  SendCrc32 = WantCrc32 && (ReceiverFlags & CANFC32) != 0;
  EscapeControls |= ReceiverFlags & ESCCTL;
  Rxbuflen = static_cast<unsigned>(InHeader[ZP0]) + 256u * InHeader[ZP1];
  if ((ReceiverFlags & CANFDX) == 0) Txwindow = 0;
  log_verbose("Rxbuflen=%d Tframlen=%d", static_cast<int>(Rxbuflen), Tframlen);
  ignore_interrupt();
  Streaming = can_stream(Rxbuflen);
  if (Streaming) {
    take_stream();
  } else {
    if (Rxbuflen < kMinRxbuflen || Rxbuflen > kMaxRxbuflen) {
      Rxbuflen = kMaxRxbuflen;
      log_verbose("Rxbuflen=%d", static_cast<int>(Rxbuflen));
    }
    if (Tframlen >= static_cast<int>(kMinRxbuflen) && Tframlen < static_cast<int>(Rxbuflen)) {
      Rxbuflen = static_cast<unsigned>(Tframlen);
    }
  }
  log_verbose("Rxbuflen=%d", static_cast<int>(Rxbuflen));
  if (!CommandMode && !input_is_regular_file()) {
    // Its data could not be sent again from an earlier offset.
    std::fprintf(stderr, "\r\n%s: a ZMODEM session must start with a regular file, not a pipe or a device\r\n",
                 Progname);
    return ERROR;
  }
  choose_blklen();
  log_verbose("Rxbuflen=%d blklen=%d", static_cast<int>(Rxbuflen), blklen);
  log_verbose("Txwindow = %u Txwspac = %d", Txwindow, Txwspac);
  return send_sender_init();
}

// ZFILE with the file information in one ZCRCW subpacket.
void send_zfile(const uint8_t* info, std::size_t length) {
  OutHeader[ZF3] = 0;
  OutHeader[ZF2] = 0;  // transport option: none
  OutHeader[ZF1] = static_cast<uint8_t>(ManageOption | (SkipIfAbsent ? ZMSKNOLOC : 0));
  OutHeader[ZF0] = static_cast<uint8_t>(ConvOption);
  zsbhdr(ZFILE, OutHeader);
  zsdata(info, static_cast<int>(length), ZCRCW);
}

// After a repeated ZRINIT: the rest of what the receiver says is dropped
// until a header starts (true) or the line goes quiet or sends a NUL (false:
// the offer is made again).
bool header_follows_repeated_init() {
  for (;;) {
    int c = read_byte(sender_limits::kRepeatedInitWait);
    if (c <= 0) return false;
    if (c == ZPAD) return true;
  }
}

// The file CRCs one offer computed for the receiver's ZCRC requests.
struct CrcAnswers {
  int reads = 0;  // counts the file was read for, kCrcReads at most
  uint32_t count[sender_limits::kCrcReads] = {};
  uint32_t crc[sender_limits::kCrcReads] = {};
};

// Answers a ZCRC for the count in InPosition: a count asked before with what
// was computed for it, a new one by reading the file.  false when the
// receiver asks for more counts than kCrcReads: the file fails.
bool answer_crc(CrcAnswers* done) {
  int known = 0;
  while (known < done->reads && done->count[known] != InPosition) ++known;
  if (known == sender_limits::kCrcReads) {
    std::fprintf(stderr, "\r\n%s: the receiver asks for the file's CRC over and over: the file is not sent\r\n",
                 Progname);
    return false;
  }
  if (known == done->reads) {
    ++done->reads;
    done->count[known] = InPosition;
    done->crc[known] = file_crc(InPosition);
  }
  store_position(done->crc[known]);
  zsbhdr(ZCRC, OutHeader);
  return true;
}

// Steps of one file's offer.
enum class Offer {
  Send,      // ZFILE and the file information
  Listen,    // the receiver's next header, kOfferAnswers of them at most
  Repeated,  // a repeated ZRINIT: what follows it
  Crc,       // ZCRC: the file's CRC over the count asked for
  Data,      // ZRPOS: the data phase from there
  Finish,    // `result` is known
};

// The header reader echoes every byte it passes over, line ends included,
// while the far end's text is watched (sender/far_text.h).
constexpr int kEchoAll = 2;

// get_receiver_init's wait, with the far end's text watched.
int await_receiver_init() {
  for (int n = 0; n < sender_limits::kInitHeaders; ++n) {
    int c = zgethdr(InHeader, kEchoAll);
    switch (c) {
      case ZCHALLENGE:
        store_position(InPosition);
        zshhdr(ZACK, OutHeader);
        break;
      case ZCOMMAND:
        // The receiver did not see our ZRQINIT.
        clear_out_header();
        zshhdr(ZRQINIT, OutHeader);
        break;
      case ZRQINIT:
        if (InHeader[ZF0] == ZCOMMAND) break;  // our own command-mode ZRQINIT, echoed
        zshhdr(ZNAK, OutHeader);
        break;
      case ZCAN:
      case TIMEOUT:
      case CARRIER_LOST: return ERROR;
      case ZRINIT: return take_capabilities();
      default: zshhdr(ZNAK, OutHeader); break;
    }
  }
  return ERROR;
}

}  // namespace

int get_receiver_init() {
  // What comes before the receiver's ZRINIT is the far end's text (a shell,
  // a program's complaint): shown a line at a time, line ends included.
  watch_far_text(true);
  int result = await_receiver_init();
  watch_far_text(false);
  return result;
}

int send_sender_init() {
  if (EscapeControls == 0 || (ReceiverFlags & ESCCTL) != 0) return OK;
  static const uint8_t kNoAttention[1] = {0};
  for (RetryCount = 0; RetryCount < sender_limits::kSinitTries; ++RetryCount) {
    clear_out_header();
    OutHeader[ZF0] = TESCCTL;
    zshhdr(ZSINIT, OutHeader);
    zsdata(kNoAttention, 1, ZCRCW);
    switch (zgethdr(InHeader, 1)) {
      case ZACK: return OK;
      case ZCAN:
      case CARRIER_LOST: return ERROR;
      default: break;
    }
  }
  return ERROR;
}

int offer_file(const uint8_t* info, std::size_t length) {
  // A receiver that answers for ever without asking for the data (repeated
  // ZRINIT, ZCRC requests, damaged headers) is given up.
  int answers = 0;
  CrcAnswers crcs;
  int result = ERROR;
  Offer step = Offer::Send;
  for (;;) {
    switch (step) {
      case Offer::Send:
        send_zfile(info, length);
        step = Offer::Listen;
        break;

      case Offer::Listen:
        if (answers == sender_limits::kOfferAnswers) {
          step = Offer::Finish;
          break;
        }
        ++answers;
        switch (zgethdr(InHeader, 1)) {
          case ZRINIT: step = Offer::Repeated; break;
          case ZSKIP:
            close_input();
            ReceiverRefusal = refusal_in(InHeader);
            result = ZSKIP;
            step = Offer::Finish;
            break;
          case ZCAN:
          case TIMEOUT:
          case CARRIER_LOST:
          case ZABORT:
          case ZFIN: step = Offer::Finish; break;
          case ZCRC: step = Offer::Crc; break;
          case ZRPOS: step = Offer::Data; break;
          default: step = Offer::Send; break;
        }
        break;

      case Offer::Repeated: step = header_follows_repeated_init() ? Offer::Listen : Offer::Send; break;

      // Listen again after the answer: the offer stands.
      case Offer::Crc: step = answer_crc(&crcs) ? Offer::Listen : Offer::Finish; break;

      case Offer::Data:
        summary_answered();
        if (InPosition != 0) summary_resumed(InPosition);
        if (!position_in_file(InPosition) || (InPosition != 0 && !position_input(InPosition, InputSeek::Start))) {
          step = Offer::Finish;
          break;
        }
        SendPos = InPosition;
        LastSyncPos = static_cast<int64_t>(InPosition) - 1;  // the first subpacket does not stop
        result = stream_file_data();
        step = Offer::Finish;
        break;

      case Offer::Finish: return result;
    }
  }
}

uint32_t file_crc(uint32_t count) {
  rewind_input();
  // A count of N covers N - 1 bytes; 0 covers them all.
  uint64_t limit = count == 0 ? UINT64_MAX : static_cast<uint64_t>(count) - 1;
  FileCrc crc = file_crc32(limit, read_input_data, nullptr);
  rewind_input();
  return crc.crc;
}

}  // namespace sender
