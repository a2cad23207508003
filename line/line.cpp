#include "line/line.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "line/limits.h"
#include "line/port.h"
#include "line/state.h"

namespace {

uint8_t OutputQueue[line_limits::kOutputBuffer];
std::size_t OutputCount = 0;
uint8_t InputBlock[line_limits::kInputBuffer];
std::size_t InputNext = 0;
std::size_t InputCount = 0;

constexpr uint8_t kCancel[20] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                 BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS,  BS};

}  // namespace

void discard_output() { OutputCount = 0; }

void reset_line_buffers() {
  OutputCount = 0;
  InputNext = 0;
  InputCount = 0;
}

void open_line() {
  reset_line_buffers();
  char name[line_limits::kDeviceName];
  const char* device = PortDevice;
  if (device == nullptr) {
    // COM N is the N-th platform serial device; COM0 and below have none.
    std::snprintf(name, sizeof name, "/dev/ttyS%lld", static_cast<long long>(PortNumber) - 1);
    device = name;
  }
  port_open(&PortHandle, device, Baudrate);
  static bool flush_registered = false;
  if (!flush_registered && PortHandle >= 0) {
    // Runs before the driver's restore of the settings (registered earlier).
    flush_registered = true;
    std::atexit(flush_output);
  }
}

void close_line() {
  flush_output();
  port_close(PortHandle);
  // A closed descriptor's number is soon reused by the next open file: a
  // stale handle must never write there.
  PortHandle = -1;
}

int read_byte(int tenths) {
  if (InputNext < InputCount) return InputBlock[InputNext++];
  if (InterruptPending != 0) return TIMEOUT;
  flush_output();
  int wait_ms = tenths == 0 ? 0 : (tenths < 0 ? 1 : tenths) * 100;
  InputCount = port_read(PortHandle, InputBlock, sizeof InputBlock, wait_ms);
  InputNext = 0;
  if (InputCount == 0) return TIMEOUT;
  return InputBlock[InputNext++];
}

void send_byte(int byte) {
  if (OutputCount == sizeof OutputQueue) flush_output();
  OutputQueue[OutputCount++] = static_cast<uint8_t>(byte);
}

void flush_output() {
  if (OutputCount == 0) return;
  std::size_t count = OutputCount;
  OutputCount = 0;
  port_write(PortHandle, OutputQueue, count);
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
  for (; *text != 0; ++text) {
    if (*text == 0xDD) continue;
    if (*text == 0xDE) {
      sleep_seconds(1);
      continue;
    }
    send_byte(*text);
  }
  flush_output();
}

void send_cancel_from_signal() { port_write_from_signal(PortHandle, kCancel, sizeof kCancel); }

void send_attention_from_signal(const uint8_t* text) {
  for (; *text != 0; ++text) {
    if (*text == 0xDD) continue;
    if (*text == 0xDE) {
      port_sleep_ms(1000);
      continue;
    }
    port_write_from_signal(PortHandle, text, 1);
  }
}
