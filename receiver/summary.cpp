// SPDX-License-Identifier: MIT
#include "receiver/summary.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "line/diag.h"
#include "receiver/limits.h"
#include "receiver/settings.h"

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

// State of the one file being timed; it means something only while UnderWay is true, from
// summary_begin to the first summary_end.
Clock::time_point Started;
bool UnderWay = false;
uint64_t Received = 0;
char Name[receiver_limits::kOutputName];
char Reason[receiver_limits::kReasonText];  // why the file fails, "" while none is known

}  // namespace

void summary_begin(const char* name) {
  (void)copy_shown_name(Name, sizeof Name, name);
  Received = 0;
  Reason[0] = 0;
  Started = Clock::now();
  UnderWay = true;
}

void summary_count(int bytes) {
  // A negative count cast to uint64_t would wrap to a huge total.
  if (bytes > 0) Received += static_cast<uint64_t>(bytes);
}

void summary_reason(const char* why) {
  // The first reason wins; later ones, often consequences of it, are dropped until summary_begin
  // clears it.
  if (UnderWay && Reason[0] == 0) std::snprintf(Reason, sizeof Reason, "%s", why);
}

void summary_end(FileEnd end) {
  // A second end for the same file reports nothing, so failure paths may call this
  // unconditionally.
  if (!UnderWay) return;
  UnderWay = false;
  if (QuietMode) return;
  double seconds = std::chrono::duration<double>(Clock::now() - Started).count();
  // "failed (" and ")" add 9 characters, so 16 spare bytes hold the longest Reason untruncated.
  char failed[sizeof Reason + 16] = "failed";
  if (Reason[0] != 0) std::snprintf(failed, sizeof failed, "failed (%s)", Reason);
  const char* outcome = end == FileEnd::Arrived ? "arrived" : end == FileEnd::Skipped ? "skipped" : failed;
  log_file_summary(Progname, Name, outcome, Received, seconds, Received > 0);
}

void reset_summary() {
  UnderWay = false;
  Received = 0;
  Reason[0] = 0;
}

}  // namespace receiver
