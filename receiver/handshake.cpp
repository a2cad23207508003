// SPDX-License-Identifier: MIT
#include "receiver/handshake.h"

#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/shell.h"
#include "line/state.h"
#include "receiver/limits.h"
#include "receiver/settings.h"

namespace receiver {
namespace {

constexpr uint32_t kFreeSpaceUnlimited = 0xFFFFFFFFu;  // the ZFREECNT answer: no limit known

void build_init_header() {
  OutHeader[ZP0] = 0;  // buffer length 0: any stream length
  OutHeader[ZP1] = 0;
  OutHeader[ZF1] = 0;
  OutHeader[ZF0] = static_cast<uint8_t>(CANFDX | CANOVIO | CANFC32 | (EscapeControls != 0 ? ESCCTL : 0));
}

// The reason a ZSKIP carries, where the line carries more than the
// protocol's bytes: a receiver on a port it opens itself sends the
// protocol's ZSKIP.
void add_refusal(Refusal why) {
  if (HelperMode && why != Refusal::None) store_refusal(OutHeader, why);
}

// A subpacket's text used as a C string ends at its received length.
void end_string_after_subpacket(uint8_t* buffer, std::size_t limit) {
  std::size_t end = ReceivedLength < 0 ? 0 : static_cast<std::size_t>(ReceivedLength);
  if (end > limit) end = limit;
  buffer[end] = 0;
}

int serve_command() {
  int flags = InHeader[ZF0];
  int result = zrdata(BlockBuffer, static_cast<int>(receiver_limits::kBlockData));
  if (result != GOT_ZCRCW) {
    zshhdr(ZNAK, OutHeader);
    return ERROR;
  }
  end_string_after_subpacket(BlockBuffer, receiver_limits::kBlockData);
  const char* command = reinterpret_cast<const char*>(BlockBuffer);
  bool acknowledge_first = (flags & ZCACK1) != 0;
  // In restricted mode and under -R nothing is run; -1 is what a shell that
  // could run nothing reports.
  bool refused = RestrictedShell || RefuseCommands;
  if (acknowledge_first) {
    store_position(0);
  } else {
    int status = refused ? -1 : run_command(command);
    store_position(static_cast<uint32_t>(status));
  }
  // The last answer is not waited for.
  int answers = 0;
  do {
    zshhdr(ZCOMPL, OutHeader);
    ++answers;
  } while (answers < receiver_limits::kCompletionAnswers && zgethdr(InHeader, 1) != ZFIN);
  ackbibi();
  if (acknowledge_first && !refused) (void)run_command(command);
  return ZCOMPL;
}

// States of zmodem_handshake.
enum class Stage {
  Announce,  // a new attempt: ZRINIT (or the one ZSKIP) goes out
  Listen,    // the next header of this attempt
  Done,      // the result is known
};

// Serves a ZSINIT: the escape choice from ZF0, the attention string from its
// subpacket, acknowledged with ZACK, or ZNAK when the subpacket failed.
void serve_session_init() {
  EscapeControls = InHeader[ZF0] & TESCCTL;
  if (zrdata(AttentionString, static_cast<int>(receiver_limits::kAttention)) == GOT_ZCRCW) {
    end_string_after_subpacket(AttentionString, receiver_limits::kAttention);
    store_position(1);
    zshhdr(ZACK, OutHeader);
  } else {
    AttentionString[receiver_limits::kAttention] = 0;
    zshhdr(ZNAK, OutHeader);
  }
}

// Where an answer of the sender leads; *result is set with Done.
Stage after_answer(int type, int* result) {
  switch (type) {
    case ZSINIT: serve_session_init(); return Stage::Listen;
    case ZFILE:
      ConversionOption = InHeader[ZF0];
      ManagementOption = InHeader[ZF1];
      InitHeaderType = ZRINIT;
      if (zrdata(BlockBuffer, static_cast<int>(receiver_limits::kBlockData)) == GOT_ZCRCW) {
        *result = ZFILE;
        return Stage::Done;
      }
      zshhdr(ZNAK, OutHeader);
      return Stage::Listen;
    case ZFIN:
      ackbibi();
      *result = ZCOMPL;
      return Stage::Done;
    case ZCOMPL: return Stage::Listen;
    case ZCAN:
    case CARRIER_LOST: *result = ERROR; return Stage::Done;
    case ZFREECNT:
      store_position(kFreeSpaceUnlimited);
      zshhdr(ZACK, OutHeader);
      return Stage::Listen;
    case ZCOMMAND:
      if (serve_command() != ZCOMPL) return Stage::Listen;
      *result = ZCOMPL;
      return Stage::Done;
    default: return Stage::Announce;
  }
}

}  // namespace

int zmodem_handshake() {
  if (YmodemOnly) return NO_ZMODEM;
  const int attempts = ZmodemSeen ? receiver_limits::kAttemptsAfterSeen : receiver_limits::kAttempts;
  int attempt = 0;
  int answers = 0;  // headers taken in this attempt
  int result = NO_ZMODEM;
  Stage stage = Stage::Announce;
  while (stage != Stage::Done) {
    switch (stage) {
      case Stage::Announce:
        if (attempt == attempts) {
          stage = Stage::Done;
          break;
        }
        ++attempt;
        build_init_header();
        if (InitHeaderType == ZSKIP) add_refusal(SkipRefusal);
        zshhdr(InitHeaderType, OutHeader);
        if (InitHeaderType == ZSKIP) InitHeaderType = ZRINIT;
        SkipRefusal = Refusal::None;
        answers = 0;
        stage = Stage::Listen;
        break;
      case Stage::Listen:
        // A sender that answers the same thing for ever (ZSINIT, ZFREECNT,
        // ZCOMPL, a damaged ZFILE or ZCOMMAND) ends the attempt all the same.
        if (answers == receiver_limits::kAnswersPerAttempt) {
          stage = Stage::Announce;
          break;
        }
        ++answers;
        stage = after_answer(zgethdr(InHeader, 0), &result);
        break;
      case Stage::Done: break;
    }
  }
  return result;
}

namespace {

// Steps of the wait after one of the receiver's ZFIN headers.
enum class Bibi {
  Wait,      // the next character
  Repeated,  // the sender's ZFIN came again: its "O" is waited for kFinGrace at most
  Over,      // the first "O" came: the sender has ended the session
  Again,     // no "O" within the wait: the ZFIN goes again
  Gone,      // the line was lost, or the sender cancelled
};

// What the next character `c` (not yet read) means for the wait.
Bibi after_fin(int c) {
  switch (c) {
    case 'O': return Bibi::Over;
    case TIMEOUT: return Bibi::Again;
    case CARRIER_LOST: return Bibi::Gone;
    case ZPAD:
    case ZPAD | 0x80:
    case CAN:
      switch (zgethdr(InHeader, 0)) {
        case ZFIN: return Bibi::Repeated;
        case ZCAN:
        case CARRIER_LOST: return Bibi::Gone;
        default: return Bibi::Wait;
      }
    default: (void)read_byte(0); return Bibi::Wait;
  }
}

// Waits for the first "O" after a ZFIN, within kFinWait, passing over what
// comes before it (noise, a header the sender repeated), and leaves it
// unread.  The sender's ZFIN again says that it may not have the
// receiver's: unless its "O" follows soon, the ZFIN goes again.
Bibi await_over() {
  long long outer = bound_reads(receiver_limits::kFinWait * 100LL);
  Bibi step = Bibi::Wait;
  for (;;) {
    switch (step) {
      case Bibi::Wait: step = after_fin(peek_byte(receiver_limits::kFinWait * 100)); break;
      case Bibi::Repeated:
        (void)bound_reads(receiver_limits::kFinGrace * 100LL);
        step = Bibi::Wait;
        break;
      case Bibi::Over:
      case Bibi::Again:
      case Bibi::Gone: restore_read_bound(outer); return step;
    }
  }
}

}  // namespace

void send_refusal(Refusal why) {
  if (!HelperMode || why == Refusal::None) return;
  build_init_header();
  add_refusal(why);
  zshhdr(ZSKIP, OutHeader);
}

void ackbibi() {
  log_verbose("ackbibi:");
  std::memset(OutHeader, 0, sizeof OutHeader);
  for (int i = 0; i < receiver_limits::kFinTries; ++i) {
    zshhdr(ZFIN, OutHeader);
    switch (await_over()) {
      case Bibi::Over:
        (void)read_byte(0);                              // the first O
        (void)read_byte(receiver_limits::kSecondOWait);  // the second, whatever it is
        log_verbose("ackbibi complete");
        return;
      case Bibi::Gone: return;
      default: break;  // the ZFIN again
    }
  }
}

int run_command(const char* text) {
  if (*text == '!') ++text;
  return run_shell_command(text, LineForCommand::Closed);
}

}  // namespace receiver
