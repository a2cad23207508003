// SPDX-License-Identifier: MIT
#include "sender/summary.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/block_format.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "sender/block_state.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Started;  // when the receiver answered the offer
bool UnderWay = false;
bool Answered = false;   // Started is set
uint64_t Confirmed = 0;  // bytes the ZMODEM receiver holds, by its last ZRPOS or ZACK
int64_t ResumedAt = 0;   // where the receiver took up the file it kept part of (0: from the start)

// The size of a regular file; for standard input from a pipe, what the
// protocol counted as it went.
uint64_t size_of(const FileStatus* status) {
  if (status != nullptr && status->regular) return status->size;
  if (ZmodemSeen) return SendPos > 0 ? static_cast<uint64_t>(SendPos) : 0;
  return static_cast<uint64_t>(SectorCount) * kShortBlock;
}

// What of a failed file got through: what the receiver confirmed, or the
// blocks it acknowledged (the last of them padded), within the file.
uint64_t confirmed_of(const FileStatus* status) {
  uint64_t bytes = ZmodemSeen ? Confirmed : static_cast<uint64_t>(SectorCount) * kShortBlock;
  if (status != nullptr && status->regular && bytes > status->size) return status->size;
  return bytes;
}

}  // namespace

void summary_begin() {
  UnderWay = true;
  Answered = false;
  Confirmed = 0;
  ResumedAt = 0;
}

void summary_answered() {
  if (!UnderWay || Answered) return;
  Started = Clock::now();
  Answered = true;
}

void summary_confirmed(int64_t bytes) {
  if (UnderWay) Confirmed = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

void summary_resumed(int64_t offset) {
  if (UnderWay) ResumedAt = offset > 0 ? offset : 0;
}

void summary_end(const char* name, const FileStatus* status, int result) {
  if (!UnderWay) return;
  UnderWay = false;
  if (QuietAsked) return;
  double seconds = Answered ? std::chrono::duration<double>(Clock::now() - Started).count() : -1;
  bool refused = result == ZSKIP && ReceiverRefusal != Refusal::None;
  bool failed = (result != OK && result != ZSKIP) || refused;
  uint64_t bytes = failed ? confirmed_of(status) : size_of(status);
  char outcome[128] = "failed";
  if (result == OK && ResumedAt > 0) {
    std::snprintf(outcome, sizeof outcome, "resumed at %lld, sent the rest", static_cast<long long>(ResumedAt));
    bytes = bytes > static_cast<uint64_t>(ResumedAt) ? bytes - static_cast<uint64_t>(ResumedAt) : 0;
  } else if (result == OK) {
    // Under -r: the receiver had nothing to continue (or replaced its copy).
    std::snprintf(outcome, sizeof outcome, "%s", ConvOption == ZCRESUM && ZmodemSeen ? "sent whole" : "sent");
  } else if (refused) {
    // Before its request for the data the receiver refuses the file; after
    // it, the file fails there.
    std::snprintf(outcome, sizeof outcome, "%s (%s)", Answered ? "failed at the receiver" : "refused by the receiver",
                  refusal_text(ReceiverRefusal));
  } else if (result == ZSKIP) {
    std::snprintf(outcome, sizeof outcome, "skipped by the receiver");
  }
  log_file_summary(Progname, std::strcmp(name, "-") == 0 ? "standard input" : name, outcome, bytes, seconds,
                   result == OK);
}

void reset_summary() {
  UnderWay = false;
  Answered = false;
  Confirmed = 0;
  ResumedAt = 0;
}

}  // namespace sender
