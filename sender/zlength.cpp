// SPDX-License-Identifier: MIT
#include "sender/zlength.h"

#include "line/diag.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/zmodem_state.h"

namespace sender {
namespace {

int64_t CleanFrom = 0;  // offset of the last ZRPOS taken, or of the data's start
int ShortGaps = 0;      // ZRPOS in a row, each soon after the one before

int64_t square(int64_t n) { return n * n; }

}  // namespace

void length_file_start(int64_t offset) {
  CleanFrom = offset;
  ShortGaps = 0;
}

bool length_after_error(int64_t offset) {
  const int64_t gap = offset - CleanFrom;
  CleanFrom = offset;
  if (!Streaming) return false;
  if (gap < 0 || gap >= square(blklen) / 8) {
    ShortGaps = 0;
    return false;
  }
  if (++ShortGaps < 2 || blklen <= sender_limits::kSmallestBlklen) return false;
  ShortGaps = 0;
  blklen /= 2;
  log_verbose("blklen=%d", blklen);
  return true;
}

bool length_after_progress(int64_t acked) {
  if (!Streaming || blklen >= LongestBlklen || acked - CleanFrom < 2 * square(blklen)) return false;
  blklen = blklen * 2 < LongestBlklen ? blklen * 2 : LongestBlklen;
  CleanFrom = acked;
  ShortGaps = 0;
  log_verbose("blklen=%d", blklen);
  return true;
}

}  // namespace sender
