// SPDX-License-Identifier: MIT
#include "sender/zcommand.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/shell.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"

namespace sender {
namespace {

void send_the_command(const char* text, std::size_t length) {
  std::memset(OutHeader, 0, sizeof OutHeader);
  OutHeader[ZF0] = static_cast<uint8_t>(CommandAckFlag);
  zsbhdr(ZCOMMAND, OutHeader);
  zsdata(reinterpret_cast<const uint8_t*>(text), static_cast<int>(length), ZCRCW);
}

// The far command started a ZMODEM sender: a receiver here takes what it
// sends, on this line, handed over as its standard input and output.
void run_local_receiver() {
  (void)run_shell_command("gw -P -", LineForCommand::HandedOver);
  // What came in while the receiver ran was its to read.
  reset_line_buffers();
}

}  // namespace

int send_command(const char* text, std::size_t length) {
  RetryCount = 0;
  for (;;) {
    send_the_command(text, length);
    bool send_again = false;
    while (!send_again) {
      ReadTimeout = sender_limits::kCommandWait;
      int c = zgethdr(InHeader, 1);
      switch (c) {
        case ZRINIT:
          break;  // listen again
        case ERROR:
        case TIMEOUT:
          if (++RetryCount > CommandTries) return ERROR;
          send_again = true;
          break;
        case ZCAN:
        case ZABORT:
        case ZFIN:
        case ZSKIP:
        case ZRPOS:
          return ERROR;
        case ZCOMPL:
          ExitCode = static_cast<int>(InPosition);
          end_session();
          return OK;
        case ZRQINIT:
          log_verbose("******** GW *******");
          run_local_receiver();
          log_verbose("******** KW *******");
          break;
        default:
          if (++RetryCount > sender_limits::kCommandStrays) return ERROR;
          send_again = true;
          break;
      }
    }
  }
}

void end_session() {
  for (int tries = 0; tries < sender_limits::kFinTries; ++tries) {
    std::memset(OutHeader, 0, sizeof OutHeader);
    zshhdr(ZFIN, OutHeader);
    switch (zgethdr(InHeader, 0)) {
      case ZFIN:
        send_byte('O');
        send_byte('O');
        flush_output();
        return;
      case ZCAN:
      case TIMEOUT:
        return;
      default:
        break;
    }
  }
}

}  // namespace sender
