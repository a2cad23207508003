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
bool Answered = false;  // Started is set

// The size of a regular file; for standard input from a pipe, what the
// protocol counted as it went.
uint64_t size_of(const FileStatus* status) {
  if (status != nullptr && status->regular) return status->size;
  if (ZmodemSeen) return SendPos > 0 ? static_cast<uint64_t>(SendPos) : 0;
  return static_cast<uint64_t>(SectorCount) * kShortBlock;
}

}  // namespace

void summary_begin() {
  UnderWay = true;
  Answered = false;
}

void summary_answered() {
  if (!UnderWay || Answered) return;
  Started = Clock::now();
  Answered = true;
}

void summary_end(const char* name, const FileStatus* status, int result) {
  if (!UnderWay) return;
  UnderWay = false;
  if (QuietMode) return;
  double seconds = Answered ? std::chrono::duration<double>(Clock::now() - Started).count() : -1;
  const char* outcome = result == OK ? "sent" : result == ZSKIP ? "skipped by the receiver" : "failed";
  log_file_summary(Progname, std::strcmp(name, "-") == 0 ? "standard input" : name, outcome, size_of(status), seconds,
                   result == OK);
}

void reset_summary() {
  UnderWay = false;
  Answered = false;
}

}  // namespace sender
