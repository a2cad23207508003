// SPDX-License-Identifier: MIT
#include "receiver/zreceive.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/limits.h"
#include "receiver/settings.h"
#include "receiver/summary.h"

namespace receiver {
namespace {

using receiver_limits::kBlockData;

constexpr int kFileFailed = ERROR;

// The low 32 bits of an offset are what a header carries.
bool same_position(int64_t offset, uint32_t position) { return static_cast<uint32_t>(offset) == position; }

void ask_from(int64_t position) {
  store_position(static_cast<uint32_t>(position));
  zshhdr(ZRPOS, OutHeader);
}

void ignore_subpacket() { (void)zrdata(BlockBuffer, static_cast<int>(kBlockData)); }

// Whether the sender's copy of the bytes kept here (ResumeLength of them)
// has the same CRC-32: a ZCRC request whose count covers exactly that many.
// OK when it has, ERROR when it differs or no answer came, ZCAN when the
// sender cancelled.
int partial_copy_matches() {
  uint32_t mine = 0;
  bool have_mine = false;
  for (int ask = 0; ask < receiver_limits::kResumeAsks; ++ask) {
    // A count of N covers the first N - 1 bytes.
    store_position(static_cast<uint32_t>(ResumeLength + 1));
    zshhdr(ZCRC, OutHeader);
    // Ours is worked out while the sender works out its own.
    if (ask == 0) have_mine = partial_crc(&mine);
    if (!have_mine) return ERROR;
    for (;;) {
      int c = zgethdr(InHeader, 0);
      if (c == ZCRC) return InPosition == mine ? OK : ERROR;
      if (c == ZFILE) {
        ignore_subpacket();  // the offer again: ask again
        break;
      }
      if (c == ZCAN) return ZCAN;
      if (c == TIMEOUT || c == ERROR) break;
    }
  }
  return ERROR;
}

// Opens the output for the file in BlockBuffer: continuing an earlier copy
// when the sender asks to resume and that copy matches.  OK, ERROR (the
// file is refused), REFUSED, or ZCAN (the sender cancelled while asked for
// its CRC: the copy stays as it is).  *start is where the data begins.
int open_for_file(int64_t* start) {
  *start = 0;
  int length = ReceivedLength;
  uint8_t offer[receiver_limits::kBlockBuffer];
  std::memcpy(offer, BlockBuffer, sizeof offer);
  int result = process_file_info(BlockBuffer, length, ConversionOption == ZCRESUM);
  if (result != RESUMABLE) return result;
  int matches = partial_copy_matches();
  if (matches == ZCAN) return ZCAN;
  if (matches == OK) {
    if (resume_output() != OK) return ERROR;
    *start = ResumeLength;
    return OK;
  }
  // Not the same file: the rules for an existing file apply.
  std::memcpy(BlockBuffer, offer, sizeof offer);
  return process_file_info(BlockBuffer, length, false);
}

}  // namespace

int gwfile() {
  int64_t position = 0;  // bytes received and written: where the data goes on
  int opened = open_for_file(&position);
  if (opened == REFUSED) return REFUSED;
  if (opened == ZCAN) {
    log_verbose("gwfile: zgethdr returned %d", ZCAN);
    return kFileFailed;
  }
  if (opened != OK) {
    summary_end(FileEnd::Skipped);
    InitHeaderType = ZSKIP;
    return ZSKIP;
  }
  int retries = receiver_limits::kFileRetries;
  // Takes a retry for the error `c`; true, after the message, when none was
  // left and the file fails.
  auto exhausted = [&retries](int c) {
    if (--retries >= 0) return false;
    log_verbose("gwfile: zgethdr returned %d", c);
    return true;
  };

  int strays = 0;  // headers in a row that brought no data
  int empties = 0;  // good subpackets in a row that held no data
  // Where a subpacket in doubt (two that a lost ZDLE may have joined) was
  // last refused: it is asked for once more, and taken when it comes in
  // doubt again from there, as data that happens to look so does.
  int64_t doubted_at = -1;
  for (;;) {
    // Ask for the data from the last good byte.
    ask_from(position);
    // Until the ZDATA asked for arrives, what is left of the frame the sender
    // was sending (its end codes, garbage) is passed over without asking
    // again: every ZRPOS sent for it would make the sender start over once
    // more, and the resends would breed further ZRPOS.
    int stale_left = receiver_limits::kStaleSkips;
    bool ask = false;
    while (!ask) {
      int c = zgethdr(InHeader, 0);
      // A sender that offers the file again and again, or sends stale ZEOFs
      // for ever, is given up like one that never answers.
      if (++strays > receiver_limits::kStrayHeaders) {
        log_verbose("gwfile: zgethdr returned %d", c);
        return kFileFailed;
      }
      if (stale_left > 0 && (c == ERROR || is_end_event(c))) {
        --stale_left;
        continue;
      }
      // A header start in noise or in the data of that frame, cut off by a
      // subpacket's end code: a damaged header, not a reason to give up.
      if (is_end_event(c)) c = ERROR;
      switch (c) {
        case ZFILE:
          ignore_subpacket();
          ask = true;
          break;
        case ZNAK:
        case TIMEOUT:
          if (exhausted(c)) return kFileFailed;
          ignore_subpacket();
          ask = true;
          break;
        case ZCRC:
          break;  // a late answer to the question about an earlier copy
        case ZSKIP:
          summary_end(FileEnd::Skipped);
          (void)close_skipped();
          log_verbose("gwfile: Sender SKIPPED file");
          return ZSKIP;
        case ERROR:
          if (exhausted(c)) return kFileFailed;
          send_attention(AttentionString);
          ask = true;
          break;
        case ZEOF:
          if (!same_position(position, InPosition)) {
            // A ZEOF from before the last ZRPOS: the data it ends is coming again.
            RetryCount = 0;
            break;
          }
          if (closeit() != OK) {
            log_verbose("gwfile: closeit returned <> 0");
            return kFileFailed;
          }
          log_verbose("gwfile: normal EOF");
          return ZEOF;
        case ZDATA: {
          if (!same_position(position, InPosition)) {
            if (--retries < 0) return kFileFailed;
            send_attention(AttentionString);
            ask = true;
            break;
          }
          // The data of the frame, subpacket by subpacket, until its end asks
          // for a header again.
          stale_left = 0;
          strays = 0;
          bool in_frame = true;
          while (in_frame) {
            if (Verbose >= kShowProgress) {
              std::fprintf(stderr, "\r%7ld ZMODEM%s    ", static_cast<long>(position), InCrc32 != 0 ? " CRC-32" : "");
            }
            int end = zrdata(BlockBuffer, static_cast<int>(kBlockData));
            if (is_end_event(end) && SubpacketInDoubt && doubted_at != position) {
              log_retry("Subpacket in doubt");
              doubted_at = position;
              end = ERROR;
            }
            switch (end) {
              case GOT_ZCRCW:
              case GOT_ZCRCQ:
              case GOT_ZCRCG:
              case GOT_ZCRCE:
                retries = receiver_limits::kFileRetries;
                // A sender that sends nothing but empty subpackets, in one
                // frame or in frame after frame, would hold the file for ever.
                empties = ReceivedLength == 0 ? empties + 1 : 0;
                if (empties > receiver_limits::kEmptySubpackets) {
                  log_verbose("gwfile: zgethdr returned %d", end);
                  return kFileFailed;
                }
                if (write_block(BlockBuffer, ReceivedLength) != OK) {
                  std::fprintf(stderr, "\r\n%s: writing %s failed\r\n", Progname, shown_name(OutputName));
                  return kFileFailed;
                }
                position += ReceivedLength;
                if (end == GOT_ZCRCW || end == GOT_ZCRCQ) {
                  // The sender waits for this answer: one write, at once.
                  store_position(static_cast<uint32_t>(position));
                  zshhdr_queued(ZACK, OutHeader);
                  if (end == GOT_ZCRCW) send_byte(XON);
                  flush_output();
                }
                if (end == GOT_ZCRCW || end == GOT_ZCRCE) in_frame = false;  // a header follows
                break;
              case ZCAN:
                log_verbose("gwfile: zgethdr returned %d", end);
                return kFileFailed;
              case ERROR:
                if (exhausted(end)) return kFileFailed;
                send_attention(AttentionString);
                in_frame = false;
                ask = true;
                break;
              case TIMEOUT:
                if (exhausted(end)) return kFileFailed;
                in_frame = false;
                ask = true;
                break;
              default:
                in_frame = false;
                ask = true;
                break;
            }
          }
          break;
        }
        default:
          log_verbose("gwfile: zgethdr returned %d", c);
          return kFileFailed;
      }
    }
  }
}

int receive_files() {
  for (;;) {
    int result = gwfile();
    if (result == REFUSED) return REFUSED;
    if (result != ZEOF && result != ZSKIP) return ERROR;
    switch (zmodem_handshake()) {
      case ZFILE: break;
      case ZCOMPL: return OK;
      default: return ERROR;
    }
  }
}

}  // namespace receiver
