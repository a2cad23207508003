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

Clock::time_point Started;
bool UnderWay = false;

// The size of a regular file; for standard input from a pipe, what the
// protocol counted as it went.
uint64_t size_of(const FileStatus* status) {
  if (status != nullptr && status->regular) return status->size;
  if (ZmodemSeen) return SendPos > 0 ? static_cast<uint64_t>(SendPos) : 0;
  return static_cast<uint64_t>(SectorCount) * kShortBlock;
}

}  // namespace

void summary_begin() {
  Started = Clock::now();
  UnderWay = true;
}

void summary_end(const char* name, const FileStatus* status, int result) {
  if (!UnderWay) return;
  UnderWay = false;
  if (QuietMode) return;
  double seconds = std::chrono::duration<double>(Clock::now() - Started).count();
  const char* outcome = result == OK ? "sent" : result == ZSKIP ? "skipped" : "failed";
  log_file_summary(Progname, std::strcmp(name, "-") == 0 ? "standard input" : name, outcome, size_of(status), seconds,
                   result == OK);
}

void reset_summary() { UnderWay = false; }

}  // namespace sender
