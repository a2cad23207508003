// SPDX-License-Identifier: MIT
#include "line/line.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line/diag.h"
#include "line/limits.h"
#include "line/port.h"
#include "line/state.h"

namespace {

// The bytes waiting to go out.
struct Queue {
  uint8_t* bytes;
  std::size_t size;
  std::size_t count;
};
uint8_t QueueBytes[line_limits::kOutputBuffer];
Queue Output = {QueueBytes, sizeof QueueBytes, 0};

uint8_t InputBlock[line_limits::kInputBuffer];
std::size_t InputNext = 0;
std::size_t InputCount = 0;
uint64_t InputTotal = 0;  // bytes read from the port since the open

char DeviceName[line_limits::kDeviceName];  // the device open_line opens
int OpenFailure = 0;                        // errno of the last failed open, 0 after a good one

// The device that PortDevice or PortNumber names.
const char* device_name() {
  if (PortDevice != nullptr) return PortDevice;
  // COM N is the N-th platform serial device; COM0 and below have none.
  std::snprintf(DeviceName, sizeof DeviceName, "/dev/ttyS%lld", static_cast<long long>(PortNumber) - 1);
  return DeviceName;
}

constexpr uint8_t kCancel[20] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                 BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS};

// `wait_ms`, cut to what is left before ReadBound.
int within_read_bound(int wait_ms) {
  if (ReadBound == 0) return wait_ms;
  long long left = ReadBound - port_clock_ms();
  if (left <= 0) return 0;
  return left < wait_ms ? static_cast<int>(left) : wait_ms;
}

// A fresh block of input: what the port hands over, up to the block's size.
void took_in(std::size_t count) {
  InputCount = count;
  InputNext = 0;
  InputTotal += count;
}

// The requests an XMODEM or YMODEM receiver sends, and repeats, until a
// sender starts: NAK, 'C' (CRC-16 blocks), 'G' (blocks without waiting).
bool starts_blocks(int c) { return c == 0x15 || c == 'C' || c == 'G'; }

// What the line held from before the open (a terminal's input queue, what
// a pipe or socket holds) goes, read away without waiting: the bytes of an
// earlier session are not taken for this one's.  A last byte that asks a
// block sender to start stays: a receiver that was there first waits for
// that answer.  Whatever the far end says to what this program sends comes
// after, since nothing was sent yet.
void drop_pending_input() {
  int last = -1;
  for (int reads = 0; reads < line_limits::kPendingReads; ++reads) {
    std::size_t n = port_read(PortHandle, InputBlock, sizeof InputBlock, 0);
    if (n == 0) break;
    last = InputBlock[n - 1];
  }
  InputNext = InputCount = 0;
  if (starts_blocks(last)) {
    InputBlock[0] = static_cast<uint8_t>(last);
    InputCount = 1;
    InputTotal = 1;
  }
}

}  // namespace

std::size_t discard_output() {
  std::size_t dropped = Output.count;
  Output.count = 0;
  return dropped;
}

std::size_t drop_output() {
  std::size_t dropped = discard_output();
  port_drop_output(PortOutput);
  return dropped;
}

void drop_output_from_signal() { port_drop_output(PortOutput); }

void reset_line_buffers() {
  Output.count = 0;
  InputNext = 0;
  InputCount = 0;
}

void keep_messages_off_line() {
  if (HelperMode) {
    (void)port_take_stdio();  // a failure shows at open_line
  } else {
    port_shield_streams(device_name());
  }
}

int open_line() {
  reset_line_buffers();
  InputTotal = 0;  // counted from this open
  if (HelperMode) {
    uint32_t rate = 0;
    OpenFailure = port_open_stdio(&PortHandle, &PortOutput, &rate);
    if (OpenFailure == 0 && rate != 0 && !BaudrateGiven) Baudrate = rate;
  } else {
    OpenFailure = port_open(&PortHandle, device_name(), Baudrate);
    PortOutput = PortHandle;
  }
  if (OpenFailure == 0) drop_pending_input();
  static bool flush_registered = false;
  if (!flush_registered && OpenFailure == 0) {
    // Runs before the driver's restore of the settings (registered earlier).
    flush_registered = true;
    std::atexit(flush_output);
  }
  return OpenFailure == 0 ? OK : ERROR;
}

void report_open_failure(const char* progname) {
  int err = OpenFailure;
  const char* reason = std::strerror(err);
  const char* remedy = "";
  if (err == ENOENT) {
    reason = "it does not exist";
    if (PortDevice == nullptr && PortNumber < 1)
      remedy = " (-P takes a port number from 1, a device such as /dev/ttyUSB0 or ttyUSB0, or -)";
  } else if (err == EACCES || err == EPERM) {
    remedy = " (is this user in the dialout group?)";
  } else if (err == EBUSY || err == EWOULDBLOCK || err == EAGAIN) {
    reason = "it is in use by another program";
    remedy = " (close that program, or run this one from it with -P -)";
  } else if (err == ENOTTY) {
    reason = "it is not a terminal";
  }
  if (HelperMode) {
    std::fprintf(stderr, "%s: cannot use standard input and output as the line: %s\n", progname, reason);
  } else if (PortDevice == nullptr) {
    std::fprintf(stderr, "%s: cannot open COM%d (%s): %s%s\n", progname, PortNumber, device_name(), reason, remedy);
  } else {
    std::fprintf(stderr, "%s: cannot open %s: %s%s\n", progname, shown_name(device_name()).text, reason, remedy);
  }
}

void report_lost_line(const char* progname) {
  std::fprintf(stderr, "\r\n%s: the line was lost: its far end closed or hung up\r\n", progname);
}

void close_line() {
  flush_output();
  if (HelperMode) {
    port_close_stdio(PortHandle, PortOutput);
  } else {
    port_close(PortHandle);
  }
  // A closed descriptor's number is soon reused by the next open file: a
  // stale handle must never write there.
  PortHandle = -1;
  PortOutput = -1;
}

void drain_input() {
  flush_output();
  InputNext = InputCount;
  port_drain_input(PortHandle, line_limits::kInputQuietMs, line_limits::kInputDrainMs);
}

void drain_input_from_signal() {
  InputNext = InputCount;
  port_drain_input(PortHandle, line_limits::kInputQuietMs, line_limits::kInputDrainMs);
}

int read_byte(int tenths) {
  if (InputNext < InputCount) return InputBlock[InputNext++];
  if (LineLost) return CARRIER_LOST;
  if (InterruptPending != 0) return TIMEOUT;
  flush_output();
  int wait_ms = within_read_bound(tenths == 0 ? 0 : (tenths < 0 ? 1 : tenths) * 100);
  took_in(port_read(PortHandle, InputBlock, sizeof InputBlock, wait_ms));
  if (InputCount == 0) return LineLost ? CARRIER_LOST : TIMEOUT;
  return InputBlock[InputNext++];
}

int peek_byte(int ms) {
  if (InputNext < InputCount) return InputBlock[InputNext];
  if (LineLost) return CARRIER_LOST;
  if (InterruptPending != 0) return TIMEOUT;
  flush_output();
  int wait_ms = within_read_bound(ms < 0 ? 0 : ms);
  took_in(port_read(PortHandle, InputBlock, sizeof InputBlock, wait_ms));
  if (InputCount == 0) return LineLost ? CARRIER_LOST : TIMEOUT;
  return InputBlock[InputNext];
}

long long bound_reads(long long ms) {
  long long previous = ReadBound;
  long long until = port_clock_ms() + (ms > 0 ? ms : 0);
  if (previous == 0 || until < previous) ReadBound = until;
  return previous;
}

void restore_read_bound(long long previous) { ReadBound = previous; }

bool read_bound_passed() { return ReadBound != 0 && port_clock_ms() >= ReadBound; }

std::size_t input_waiting(const uint8_t** data) {
  *data = InputBlock + InputNext;
  return InputCount - InputNext;
}

std::size_t input_waiting() { return InputCount - InputNext; }

void input_consume(std::size_t count) {
  std::size_t left = InputCount - InputNext;
  InputNext += count < left ? count : left;
}

uint64_t input_taken() { return InputTotal - (InputCount - InputNext); }

long long line_clock_ms() { return port_clock_ms(); }

bool interrupt_arrived() {
  port_let_interrupt_in();
  return InterruptPending != 0;
}

void send_byte(int byte) {
  if (Output.count == Output.size) flush_output();
  Output.bytes[Output.count++] = static_cast<uint8_t>(byte);
}

uint8_t* output_room(std::size_t size) {
  if (Output.size - Output.count < size) flush_output();
  return Output.bytes + Output.count;
}

void output_commit(const uint8_t* end) {
  if (end >= Output.bytes && end <= Output.bytes + Output.size) {
    Output.count = static_cast<std::size_t>(end - Output.bytes);
  }
}

std::size_t output_queued() { return Output.count; }

void flush_output() {
  // A lost line takes nothing: what is queued goes nowhere.
  if (LineLost) Output.count = 0;
  if (Output.count == 0) return;
  std::size_t count = Output.count;
  Output.count = 0;
  port_write(PortOutput, Output.bytes, count);
}

void write_output_watching() {
  if (LineLost) Output.count = 0;
  if (Output.count > 0) {
    std::size_t written = port_write_watching(PortOutput, Output.bytes, Output.count, PortHandle);
    if (written < Output.count) std::memmove(Output.bytes, Output.bytes + written, Output.count - written);
    Output.count -= written;
  }
  // One look, without waiting, when what came before has been handed out.
  // It lets a held-back interrupt in too.
  if (InputNext == InputCount) took_in(port_read(PortHandle, InputBlock, sizeof InputBlock, 0));
}

void send_cancel() {
  for (uint8_t b : kCancel) send_byte(b);
  flush_output();
}

void sleep_seconds(int seconds) {
  flush_output();
  if (seconds > 0) port_sleep_ms(seconds * 1000LL);
}

void send_attention(const uint8_t* text) {
  int pauses = 0;
  for (; *text != 0; ++text) {
    if (*text == 0xDD) continue;
    if (*text == 0xDE) {
      if (++pauses <= line_limits::kAttentionPauses) sleep_seconds(1);
      continue;
    }
    send_byte(*text);
  }
  flush_output();
}

void send_cancel_from_signal() { port_write_from_signal(PortOutput, kCancel, sizeof kCancel); }

void send_attention_from_signal(const uint8_t* text) {
  int pauses = 0;
  for (; *text != 0; ++text) {
    if (*text == 0xDD) continue;
    if (*text == 0xDE) {
      if (++pauses <= line_limits::kAttentionPauses) port_sleep_ms(1000);
      continue;
    }
    port_write_from_signal(PortOutput, text, 1);
  }
}
