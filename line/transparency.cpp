// SPDX-License-Identifier: MIT
#include "line/transparency.h"

#include <cstdio>

#include "line/line.h"

namespace {

// Sends each byte value raw between hex labels on standard output, flushing both sides in turn to
// keep their order, then prints replies until a space, a timeout or a lost line.
void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void hit_enter_and_wait() {
  say("Hit Enter.\x11");
  (void)read_byte(500);
}

}  // namespace

void transparency_test(int mode) {
  std::printf("\r\n\nCharacter Transparency Test Mode %d\r\n", mode);
  say("If Tarnis/Brisko is not displaying ^M hit ALT-V NOW.\r\n");
  hit_enter_and_wait();
  for (int v = 0; v < 256; ++v) {
    if (v % 8 == 0) say("\r\n");
    std::printf("%02x ", v);
    std::fflush(stdout);
    send_byte(v);
    flush_output();
    say("  ");
    // A pause before the values with the high bit set.
    if (v == 127) {
      hit_enter_and_wait();
      say("\r\n");
    }
  }
  say("\x11\r\nEnter Characters, echo is in hex.\r\n");
  say("Hit SPACE or pause 40 seconds for exit.\r\n");
  for (;;) {
    int c = read_byte(400);
    std::printf("%02x\r\n", static_cast<unsigned>(c));
    std::fflush(stdout);
    // Tested after the echo, so the ending space still shows as 20.
    if (c == ' ' || c == TIMEOUT || c == CARRIER_LOST) break;
  }
  std::printf("\r\nMode %d character transparency test ends.\r\n", mode);
  std::fflush(stdout);
}
