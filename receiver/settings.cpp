#include "receiver/settings.h"

#include <cstring>

#include "frame/vocabulary.h"

namespace receiver {

const char* Progname = "gw";
int RestrictedShell = 0;
int BatchMode = 0;
int YmodemOnly = 0;
int LowerCaseNames = 1;
int QuietMode = 0;
int DiscardOutput = 0;
int OverwriteFiles = 0;
int ForceBinary = 0;
int ForceAscii = 0;
int UseCrc16 = 0;
int LocalManagement = 0;
int ExitStatus = 0;

int InitHeaderType = ZRINIT;
uint8_t AttentionString[receiver_limits::kAttentionBuffer] = {};
int ConversionOption = 0;
int ManagementOption = 0;

uint8_t BlockBuffer[receiver_limits::kBlockBuffer] = {};

std::FILE* OutputFile = nullptr;
char OutputName[receiver_limits::kOutputName] = {};
long RemainingLength = receiver_limits::kUnknownLength;
int LengthAnnounced = 0;
long FileModTime = 0;
int IncomingMode = 0;
int FileIsBinary = 1;
int AsciiEofSeen = 0;
int OutputFailed = 0;

void reset_file_state() {
  RemainingLength = receiver_limits::kUnknownLength;
  LengthAnnounced = 0;
  FileModTime = 0;
  IncomingMode = 0;
  FileIsBinary = (ForceAscii != 0 && ForceBinary == 0) ? 0 : 1;
  AsciiEofSeen = 0;
  OutputFailed = 0;
}

void reset_receiver_state() {
  Progname = "gw";
  RestrictedShell = 0;
  BatchMode = 0;
  YmodemOnly = 0;
  LowerCaseNames = 1;
  QuietMode = 0;
  DiscardOutput = 0;
  OverwriteFiles = 0;
  ForceBinary = 0;
  ForceAscii = 0;
  UseCrc16 = 0;
  LocalManagement = 0;
  ExitStatus = 0;
  InitHeaderType = ZRINIT;
  std::memset(AttentionString, 0, sizeof AttentionString);
  ConversionOption = 0;
  ManagementOption = 0;
  std::memset(BlockBuffer, 0, sizeof BlockBuffer);
  // A test fixture may leave a file open; the state starts without one.
  if (OutputFile != nullptr) std::fclose(OutputFile);
  OutputFile = nullptr;
  std::memset(OutputName, 0, sizeof OutputName);
  reset_file_state();
}

}  // namespace receiver
