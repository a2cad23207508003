// SPDX-License-Identifier: MIT
// The port driver interface (line/port.h) over an in-memory script.
#include "tests/support/script_port.h"

#include <cstring>

#include "line/line.h"
#include "line/port.h"

namespace {

struct Pause {
  std::size_t at;
  int ms;
};

const uint8_t* Script = nullptr;
std::size_t ScriptSize = 0;
std::size_t ScriptNext = 0;
std::size_t Chunk = 1;
Pause Pauses[kPauseLimit];
std::size_t PauseCount = 0;
std::size_t PauseNext = 0;  // the first pause not yet over
int PauseLeft = 0;          // what is left of it
int Waits[kWaitLimit];
std::size_t ReadCount = 0;
int Configurations = 0;
uint8_t Output[kOutputLimit];
std::size_t OutputSize = 0;
bool OutputOverflow = false;
PortSleep Sleeps[kSleepLimit];
std::size_t SleepCount = 0;
long long Clock = 1000000;  // ms; any start will do but 0, which a bound could not be set at
struct Hold {
  std::size_t at;      // the script's bytes from here on wait for the output
  std::size_t output;  // until this many bytes were written
};
Hold Holds[kHoldLimit];
std::size_t HoldCount = 0;
std::size_t OutputTotal = 0;  // bytes written since the script was set
std::size_t WriteRoom = 0;    // bytes a watched write takes before it looks at the input; 0: all
std::size_t WriteSizes[kWriteLimit];
std::size_t WriteCount = 0;
std::size_t Drops[kDropLimit];  // the output's size at each drop of the device's output
std::size_t DropCount = 0;

// Where the script is held back now: the first hold the output has not
// reached; the script's size when none holds.
std::size_t held_from() {
  for (std::size_t i = 0; i < HoldCount; ++i) {
    if (OutputTotal < Holds[i].output) return Holds[i].at;
  }
  return ScriptSize;
}

// Bytes a read could hand out now: up to the next pause or hold.
std::size_t available_now() {
  std::size_t end = held_from();
  if (PauseNext < PauseCount && Pauses[PauseNext].at < end) end = Pauses[PauseNext].at;
  return end > ScriptNext ? end - ScriptNext : 0;
}

}  // namespace

void set_port_script(const uint8_t* data, std::size_t size, std::size_t chunk) {
  Script = data;
  ScriptSize = size;
  ScriptNext = 0;
  Chunk = chunk == 0 ? 1 : chunk;
  PauseCount = 0;
  PauseNext = 0;
  PauseLeft = 0;
  ReadCount = 0;
  HoldCount = 0;
  OutputTotal = 0;
  WriteRoom = 0;
  WriteCount = 0;
  reset_line_buffers();
}

void hold_port_script(std::size_t at, std::size_t output) {
  if (HoldCount < kHoldLimit) Holds[HoldCount++] = {at, output};
}

void set_port_write_room(std::size_t bytes) { WriteRoom = bytes; }

const std::size_t* port_write_sizes(std::size_t* count) {
  *count = WriteCount;
  return WriteSizes;
}

void add_port_script_pause(std::size_t at, int ms) {
  if (PauseCount == kPauseLimit) return;
  if (ms < 0) ms = 0;
  if (PauseCount == 0) PauseLeft = ms;
  Pauses[PauseCount++] = {at, ms};
}

std::size_t port_script_left() { return ScriptSize - ScriptNext; }

const int* port_read_waits(std::size_t* count) {
  *count = ReadCount;
  return Waits;
}

int port_open(int* handle, const char*, uint32_t) {
  *handle = 1000;
  return 0;
}
int port_take_stdio() { return 0; }
int port_open_stdio(int* input, int* output, uint32_t* rate) {
  *input = *output = 1000;
  *rate = 0;
  return 0;
}
void port_close_stdio(int, int) {}
void port_shield_streams(const char*) {}
bool port_stderr_is_terminal() { return false; }
int port_stderr_columns() { return 0; }
void port_set_bit_rate(int, uint32_t) { ++Configurations; }
void port_set_line_control(int, int, int, int) { ++Configurations; }
void port_raise_dtr(int) { ++Configurations; }
void port_drop_dtr(int) { ++Configurations; }

std::size_t port_read(int, uint8_t* buffer, std::size_t size, int timeout_ms) {
  if (ReadCount < kWaitLimit) Waits[ReadCount] = timeout_ms;
  ++ReadCount;
  int wait = timeout_ms < 0 ? 0 : timeout_ms;
  while (PauseNext < PauseCount && Pauses[PauseNext].at <= ScriptNext) {
    if (PauseLeft > wait) {
      PauseLeft -= wait;
      Clock += wait;
      return 0;
    }
    wait -= PauseLeft;
    Clock += PauseLeft;
    ++PauseNext;
    PauseLeft = PauseNext < PauseCount ? Pauses[PauseNext].ms : 0;
  }
  std::size_t n = ScriptSize - ScriptNext;
  if (n > size) n = size;
  if (n > Chunk) n = Chunk;
  if (PauseNext < PauseCount && n > Pauses[PauseNext].at - ScriptNext) n = Pauses[PauseNext].at - ScriptNext;
  // Held bytes are not there yet: the line stays quiet for the wait.
  std::size_t held = held_from();
  n = ScriptNext >= held ? 0 : (n > held - ScriptNext ? held - ScriptNext : n);
  if (n == 0) Clock += wait;
  if (n != 0) std::memcpy(buffer, Script + ScriptNext, n);
  ScriptNext += n;
  return n;
}

void port_drain_input(int handle, int quiet_ms, int limit_ms) {
  const long long end = Clock + limit_ms;
  uint8_t buffer[4096];
  while (Clock < end) {
    int wait = end - Clock < quiet_ms ? static_cast<int>(end - Clock) : quiet_ms;
    if (port_read(handle, buffer, sizeof buffer, wait) == 0) return;
  }
}

void port_write(int, const uint8_t* buffer, std::size_t size) {
  OutputTotal += size;
  if (WriteCount < kWriteLimit) WriteSizes[WriteCount] = size;
  ++WriteCount;
  std::size_t room = kOutputLimit - OutputSize;
  if (size > room) {
    OutputOverflow = true;
    size = room;
  }
  std::memcpy(Output + OutputSize, buffer, size);
  OutputSize += size;
}

const uint8_t* port_output(std::size_t* size, bool* overflow) {
  *size = OutputSize;
  *overflow = OutputOverflow;
  return Output;
}

void clear_port_output() {
  OutputSize = 0;
  OutputOverflow = false;
  SleepCount = 0;
  DropCount = 0;
}

const PortSleep* port_sleeps(std::size_t* count) {
  *count = SleepCount;
  return Sleeps;
}
// The scripted device takes WriteRoom bytes at a time (all of them when 0)
// and then, as a device that makes the writer wait, lets input in.
std::size_t port_write_watching(int handle, const uint8_t* buffer, std::size_t size, int) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t piece = WriteRoom == 0 || size - done < WriteRoom ? size - done : WriteRoom;
    port_write(handle, buffer + done, piece);
    done += piece;
    if (done < size && available_now() > 0) break;
  }
  return done;
}
void port_route_interrupt(bool) {}
void port_let_interrupt_in() {}
long long port_clock_ms() { return Clock; }
void port_close(int) {}
void port_drop_output(int) {
  if (DropCount < kDropLimit) Drops[DropCount] = OutputSize;
  ++DropCount;
}
const std::size_t* port_output_drops(std::size_t* count) {
  *count = DropCount;
  return Drops;
}
void port_report_error(const char*, ...) {}
void port_write_from_signal(int, const uint8_t*, std::size_t) {}
void port_restore_from_signal() {}
void port_sleep_ms(long long ms) {
  if (ms > 0) Clock += ms;
  if (SleepCount < kSleepLimit) Sleeps[SleepCount++] = {OutputSize, ms};
}
int port_configuration_calls() { return Configurations; }
