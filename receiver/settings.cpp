// SPDX-License-Identifier: MIT
#include "receiver/settings.h"

#include <cstring>

#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/state.h"
#include "receiver/blocks.h"
#include "receiver/output_file.h"
#include "receiver/progress.h"
#include "receiver/summary.h"

namespace receiver {

// The start values, written once: the definitions and the reset functions
// come from these lists.
#define RECEIVER_SETTINGS(X)  \
  X(Progname, "gw")           \
  X(RestrictedShell, false)   \
  X(RefuseCommands, false)    \
  X(BatchMode, false)         \
  X(YmodemOnly, false)        \
  X(LowerCaseNames, true)     \
  X(QuietMode, false)         \
  X(DiscardOutput, false)     \
  X(OverwriteFiles, false)    \
  X(ForceBinary, false)       \
  X(ForceAscii, false)        \
  X(UseCrc16, false)          \
  X(LocalManagement, 0)       \
  X(CreateDirectories, false) \
  X(OutputDirectory, nullptr) \
  X(ExitCode, 0)              \
  X(InitHeaderType, ZRINIT)   \
  X(ConversionOption, 0)      \
  X(ManagementOption, 0)      \
  X(SkipRefusal, Refusal::None)

// Per file.  FileIsBinary's start value follows -a and -b.
#define RECEIVER_FILE_STATE(X)                        \
  X(RemainingLength, receiver_limits::kUnknownLength) \
  X(LengthAnnounced, false)                           \
  X(FileModTime, 0L)                                  \
  X(IncomingMode, 0)                                  \
  X(FileIsBinary, !ForceAscii || ForceBinary)         \
  X(AsciiEofSeen, false)                              \
  X(OutputFailed, false)                              \
  X(FileRefusal, Refusal::None)

#define DEFINE_STATE(name, value) decltype(name) name = value;
#define RESET_STATE(name, value) name = value;

RECEIVER_SETTINGS(DEFINE_STATE)
RECEIVER_FILE_STATE(DEFINE_STATE)
OutputStream* OutputFile = nullptr;
uint8_t AttentionString[receiver_limits::kAttentionBuffer] = {};
uint8_t BlockBuffer[receiver_limits::kBlockBuffer] = {};
char OutputName[receiver_limits::kOutputName] = {};

void reset_file_state() { RECEIVER_FILE_STATE(RESET_STATE) }

void reset_receiver_state() {
  // A test fixture may leave a file open, or the system calls swapped; the
  // state starts with the system's own calls and without an output.
  reset_output_calls();
  (void)abandon_output(false);
  reset_line_settings();
  reset_frame_state();
  reset_block_state();
  RECEIVER_SETTINGS(RESET_STATE)
  std::memset(AttentionString, 0, sizeof AttentionString);
  std::memset(BlockBuffer, 0, sizeof BlockBuffer);
  std::memset(OutputName, 0, sizeof OutputName);
  reset_file_state();
  reset_summary();
  progress_restart();
}

}  // namespace receiver
