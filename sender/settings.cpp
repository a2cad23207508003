// SPDX-License-Identifier: MIT
#include "sender/settings.h"

#include <cstring>

#include "frame/state.h"
#include "line/state.h"
#include "sender/batch_state.h"
#include "sender/block_state.h"
#include "sender/far_text.h"
#include "sender/input_file.h"
#include "sender/local_receiver.h"
#include "sender/progress.h"
#include "sender/summary.h"
#include "sender/zinterrupt.h"
#include "sender/zmodem_state.h"

namespace sender {

// The start values, written once: the definitions and reset_sender_state()
// both come from these lists, one a header.
#define SENDER_SETTINGS(X)                      \
  X(Progname, "kw")                             \
  X(YmodemMode, false)                          \
  X(XmodemMode, 0)                              \
  X(QuietMode, false)                           \
  X(QuietAsked, false)                          \
  X(RestrictedShell, false)                     \
  X(blklen, kShortBlock)                        \
  X(SubpacketLimit, 0)                          \
  X(Tframlen, 0)                                \
  X(Txwindow, 0u)                               \
  X(Txwspac, 0)                                 \
  X(WantCrc32, true)                            \
  X(StreamWanted, false)                        \
  X(ConvOption, 0)                              \
  X(ManageOption, 0)                            \
  X(SkipIfAbsent, false)                        \
  X(AsciiMode, false)                           \
  X(SendFullPath, false)                        \
  X(DotsToSlashes, 0)                           \
  X(SendTrees, false)                           \
  X(DeleteAfterSend, 0)                         \
  X(CommandMode, false)                         \
  X(CommandText, nullptr)                       \
  X(CommandAckFlag, 0)                          \
  X(CommandTries, sender_limits::kCommandTries) \
  X(InterruptTest, 0)                           \
  X(ExitCode, 0)                                \
  X(OpenFailures, 0)                            \
  X(FileList, nullptr)                          \
  X(FileCount, 0)

// A variable added to a list gets its definition and its reset together, but still needs its
// extern declaration in the header.
#define SENDER_BATCH_STATE(X) \
  X(InputFile, nullptr)       \
  X(FilesOpened, 0)           \
  X(FilesRemaining, 0)        \
  X(BytesRemaining, 0)

#define SENDER_BLOCK_STATE(X) \
  X(BlockCrc, false)          \
  X(GMode, false)             \
  X(FirstBlock, true)

// Not every start value is zero: InterruptTestPasses begins at kTestPasses, so clearing these by
// hand would differ from a reset.
#define SENDER_ZMODEM_STATE(X)                       \
  X(ReceiverFlags, 0)                                \
  X(Streaming, false)                                \
  X(Rxbuflen, 0u)                                    \
  X(SendPos, 0)                                      \
  X(AckedPos, 0)                                     \
  X(LastSyncPos, 0)                                  \
  X(SameSyncCount, 0)                                \
  X(InterruptTestPasses, sender_limits::kTestPasses) \
  X(Tcount, 0)

// Per file, from the block and ZMODEM headers.
#define SENDER_FILE_STATE(X)    \
  X(AnnounceDirectories, false) \
  X(SectorCount, 0)             \
  X(PendingLineFeed, false)     \
  X(EndOfInput, false)          \
  X(ReceiverRefusal, Refusal::None)

// The type comes from the extern declaration in the header: X(Txwindow, 0u) becomes
// "decltype(Txwindow) Txwindow = 0u;". A name with no declaration there does not compile.
#define DEFINE_STATE(name, value) decltype(name) name = value;
// Brings its own semicolon, as DEFINE_STATE does, which is why the list entries have no
// separators.
#define RESET_STATE(name, value) name = value;

SENDER_SETTINGS(DEFINE_STATE)
SENDER_BATCH_STATE(DEFINE_STATE)
SENDER_BLOCK_STATE(DEFINE_STATE)
SENDER_ZMODEM_STATE(DEFINE_STATE)
SENDER_FILE_STATE(DEFINE_STATE)
uint8_t TxBuffer[sender_limits::kTxBuffer];

// Touches the per-file list alone; settings, batch counts and ZMODEM session values keep what they
// hold.
void reset_file_send_state() { SENDER_FILE_STATE(RESET_STATE) }

// Worked out at each call, so it follows a later change of either flag.
bool line_extensions_on() { return StreamWanted || HelperMode; }

void reset_sender_state() {
  reset_line_settings();
  reset_frame_state();
  // Comes before the batch list below, which sets InputFile to nullptr; after that an input still
  // open could no longer be reached through it to be closed.
  reset_input_file();
  reset_local_receiver_calls();
  // FileList and CommandText are dropped without being freed, as they point into the argument
  // vector.
  SENDER_SETTINGS(RESET_STATE)
  SENDER_BATCH_STATE(RESET_STATE)
  SENDER_BLOCK_STATE(RESET_STATE)
  SENDER_ZMODEM_STATE(RESET_STATE)
  reset_file_send_state();
  reset_interrupt_state();
  // An array cannot be assigned, so TxBuffer stays outside the lists and is cleared here.
  std::memset(TxBuffer, 0, sizeof TxBuffer);
  reset_summary();
  reset_far_text();
  // The progress code keeps the name's pointer; the empty literal replaces it so that none to an
  // earlier file's name remains, and -1 marks the size as not known.
  progress_restart("", -1);
}

}  // namespace sender
