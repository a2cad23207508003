// SPDX-License-Identifier: MIT
#include "sender/summary.h"

#include <chrono>
#include <cstdint>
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
}

void summary_answered() {
  if (!UnderWay || Answered) return;
  Started = Clock::now();
  Answered = true;
}

void summary_confirmed(int64_t bytes) {
  if (UnderWay) Confirmed = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

void summary_end(const char* name, const FileStatus* status, int result) {
  if (!UnderWay) return;
  UnderWay = false;
  if (QuietMode) return;
  double seconds = Answered ? std::chrono::duration<double>(Clock::now() - Started).count() : -1;
  bool failed = result != OK && result != ZSKIP;
  const char* outcome = result == OK ? "sent" : failed ? "failed" : "skipped by the receiver";
  uint64_t bytes = failed ? confirmed_of(status) : size_of(status);
  log_file_summary(Progname, std::strcmp(name, "-") == 0 ? "standard input" : name, outcome, bytes, seconds,
                   result == OK);
}

void reset_summary() {
  UnderWay = false;
  Answered = false;
  Confirmed = 0;
}

}  // namespace sender
