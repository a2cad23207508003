// SPDX-License-Identifier: MIT
#include "sender/zinterrupt.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>

#include "line/diag.h"
#include "line/line.h"
#include "line/progress.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"
#include "sender/signal.h"

namespace sender {
namespace {

// When the last interrupt came, line_clock_ms(); written by the handler.  A
// lock-free atomic is what a signal handler may write besides a
// sig_atomic_t, which is too narrow for the clock.
std::atomic<long long> InterruptAtMs{-1};
static_assert(std::atomic<long long>::is_always_lock_free, "the handler may write the time");

// An interrupt that comes before this time is a second one.
constexpr long long kNone = LLONG_MIN;      // no first interrupt
constexpr long long kHandling = LLONG_MAX;  // a first one is being handled: every other is a second
long long SecondBeforeMs = kNone;

}  // namespace

void on_interrupt(int) {
  InterruptAtMs.store(line_clock_ms(), std::memory_order_relaxed);
  InterruptPending = 1;
}

void interrupt_data_goes_on() {
  if (InterruptRouted == 0) route_interrupt(on_interrupt);
  if (SecondBeforeMs == kHandling) SecondBeforeMs = line_clock_ms() + sender_limits::kSecondInterruptMs;
}

void take_interrupt() {
  InterruptPending = 0;
  if (InterruptTest != 0) {
    // The interrupt test takes each interrupt as the protocol's, one a pass:
    // more while one is handled are discarded.
    ignore_interrupt();
    return;
  }
  if (InterruptAtMs.load(std::memory_order_relaxed) < SecondBeforeMs) on_signal(SIGINT);
  // A first one: the user hears at once what it does, and how to stop.
  progress_line_break();
  std::fprintf(stderr, "%s: interrupted; press Ctrl-C again to stop\r\n", Progname);
  SecondBeforeMs = kHandling;
}

void interrupt_data_over() {
  ignore_interrupt();
  InterruptPending = 0;
  if (SecondBeforeMs == kHandling) {
    SecondBeforeMs = InterruptAtMs.load(std::memory_order_relaxed) + sender_limits::kSecondInterruptMs;
  }
}

void reset_interrupt_state() {
  InterruptAtMs.store(-1, std::memory_order_relaxed);
  SecondBeforeMs = kNone;
}

}  // namespace sender
