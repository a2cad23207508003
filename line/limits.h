// SPDX-License-Identifier: MIT
// Sizes of the line layer's fixed buffers.
#pragma once

#include <cstddef>

namespace line_limits {
constexpr std::size_t kOutputBuffer = 16384;  // bytes queued by send_byte before a write
constexpr std::size_t kInputBuffer = 16384;   // bytes taken from the port by one read
constexpr std::size_t kDeviceName = 4096;     // longest device path, terminating NUL included
constexpr std::size_t kShownName = 4096;      // bytes of a name a message shows (shown_name), NUL included
constexpr std::size_t kErrorText = 300;       // PortError's message and text buffers
// Timing of the port driver, milliseconds.
constexpr int kDrainLimitMs = 2000;     // longest wait without progress for pending output at close or exit
constexpr int kDrainStepMs = 10;        // look at the device's output queue this often while draining
constexpr int kWriteStallMs = 30000;    // a device that takes nothing for this long has failed
constexpr int kWritePollMs = 100;       // wait for room on a full device at most this long per look
constexpr int kSignalWriteStepMs = 10;  // signal path: pause between tries on a full device
constexpr int kSignalWriteSteps = 200;  // signal path: tries on a full device before giving up
// After a session ended early, input is read and dropped until the line has
// been quiet this long, and for this long at most (drain_input).
constexpr int kInputQuietMs = 500;
constexpr int kInputDrainMs = 4000;
constexpr int kPendingReads = 64;  // reads of kInputBuffer at most that drop what was pending at the open
// An attention string's pause bytes (0xDE, a second each) honoured in one
// send: the far end chooses the string, and each error of the transfer
// sends it.
constexpr int kAttentionPauses = 2;
constexpr int kProgressIntervalMs = 250;       // a progress line at most this often on a terminal (progress.h)
constexpr int kProgressLogIntervalMs = 10000;  // and elsewhere (a log file, a pipe)
constexpr int kProgressSampleMs = 500;         // the rate's samples at least this far apart
constexpr std::size_t kProgressSamples = 8;    // samples kept: the rate is over the last few seconds
constexpr std::size_t kProgressName = 40;      // characters of a name shown on a progress line not a terminal's
constexpr std::size_t kProgressText = 512;     // bytes of the progress line's text, NUL included
// On a terminal: the width of one that does not say its own, and the
// fewest characters a name is cut to ("..." included; a narrower terminal
// loses the end of the counts instead).
constexpr int kProgressColumns = 80;
constexpr std::size_t kProgressNameLeast = 16;
static_assert(kDrainLimitMs % kDrainStepMs == 0, "the drain ends on a step");
static_assert(kInputDrainMs >= 4 * kInputQuietMs, "a drain outlasts a few pauses of a far end that stops");
static_assert(kOutputBuffer >= 1024 * 2 + 64, "a whole escaped subpacket fits between flushes");
static_assert(kDeviceName > 20, "room for the COM-style names");
static_assert(kProgressText > kProgressName + 80, "a shown name leaves room for the counts, the rate and the time");
static_assert(kProgressNameLeast > 3, "a name cut at its start keeps some of its end after the \"...\"");
static_assert(kProgressSamples >= 2, "a rate needs two samples");
}  // namespace line_limits
