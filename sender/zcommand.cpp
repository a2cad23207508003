// SPDX-License-Identifier: MIT
#include "sender/zcommand.h"

#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/local_receiver.h"
#include "sender/settings.h"

namespace sender {
namespace {

// ZCOMMAND with the command text, its NUL included, in one ZCRCW subpacket.
void send_command_frame(const char* text, std::size_t length) {
  std::memset(OutHeader, 0, sizeof OutHeader);
  OutHeader[ZF0] = static_cast<uint8_t>(CommandAckFlag);
  zsbhdr(ZCOMMAND, OutHeader);
  zsdata(reinterpret_cast<const uint8_t*>(text), static_cast<int>(length), ZCRCW);
}

// A completion code as an exit status: 0..255 as they are.  Any other code
// is none, and the low byte that the exit would keep of it reads as success
// for 256: kStatusOfOtherCodes.
int status_of_code(uint32_t code) { return code <= 255 ? static_cast<int>(code) : sender_limits::kStatusOfOtherCodes; }

// Steps of a command's exchange.
enum class Command {
  Send,         // the ZCOMMAND frame
  Listen,       // the receiver's next header, ReadTimeout kCommandWait
  Lost,         // nothing readable came: sent again, CommandTries times
  Stray,        // an answer that fits nothing: sent again, kCommandStrays times
  RunReceiver,  // ZRQINIT to the user's command: the far command sends files here
  Completed,    // ZCOMPL: its code, then the session's end
  Finish,       // `result` is known
};

}  // namespace

int send_command(const char* text, std::size_t length, CommandOrigin origin) {
  RetryCount = 0;
  int result = ERROR;
  Command step = Command::Send;
  for (;;) {
    switch (step) {
      case Command::Send:
        send_command_frame(text, length);
        step = Command::Listen;
        break;

      case Command::Listen:
        ReadTimeout = sender_limits::kCommandWait;
        switch (zgethdr(InHeader, 1)) {
          case ZRINIT: break;  // listen again
          case ERROR:
          case TIMEOUT: step = Command::Lost; break;
          case ZCAN:
          case CARRIER_LOST:
          case ZABORT:
          case ZFIN:
          case ZSKIP:
          case ZRPOS: step = Command::Finish; break;
          case ZCOMPL: step = Command::Completed; break;
          case ZRQINIT: step = origin == CommandOrigin::User ? Command::RunReceiver : Command::Stray; break;
          default: step = Command::Stray; break;
        }
        break;

      case Command::Lost:
        ++RetryCount;
        step = RetryCount > CommandTries ? Command::Finish : Command::Send;
        break;

      case Command::Stray:
        ++RetryCount;
        step = RetryCount > sender_limits::kCommandStrays ? Command::Finish : Command::Send;
        break;

      case Command::RunReceiver:
        log_verbose("******** GW *******");
        if (run_local_receiver() != OK) {
          step = Command::Finish;
          break;
        }
        log_verbose("******** KW *******");
        step = Command::Listen;
        break;

      case Command::Completed:
        ExitCode = status_of_code(InPosition);
        end_session();
        result = OK;
        step = Command::Finish;
        break;

      case Command::Finish: return result;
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
      case CARRIER_LOST: return;
      default: break;
    }
  }
}

}  // namespace sender
