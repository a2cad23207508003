#include "sender/settings.h"

namespace sender {

const char* Progname = "kw";
int YmodemMode = 0;
int XmodemMode = 0;
int QuietMode = 0;
int RestrictedShell = 0;
int blklen = 128;
int SubpacketLimit = 0;
int Tframlen = 0;
uint32_t Txwindow = 0;
int Txwspac = 0;
int WantCrc32 = 1;
int ConvOption = 0;
int ManageOption = 0;
int SkipIfAbsent = 0;
int AsciiMode = 0;
int SendFullPath = 0;
int DotsToSlashes = 0;
int DeleteAfterSend = 0;
int CommandMode = 0;
const char* CommandText = nullptr;
int CommandAckFlag = 0;
int CommandTries = 11;
int InterruptTest = 0;
int ExitCode = 0;
int OpenFailures = 0;
char** FileList = nullptr;
int FileCount = 0;
std::FILE* InputFile = nullptr;
int FilesOpened = 0;
int FilesRemaining = 0;
int32_t BytesRemaining = 0;
int BlockCrc = 0;
int GMode = 0;
int FirstBlock = 1;
int PrevReceived = 0;
int SectorCount = 0;
int PendingLineFeed = 0;
uint8_t TxBuffer[1024];

void reset_sender_state() {
  Progname = "kw";
  YmodemMode = 0;
  XmodemMode = 0;
  QuietMode = 0;
  RestrictedShell = 0;
  blklen = 128;
  SubpacketLimit = 0;
  Tframlen = 0;
  Txwindow = 0;
  Txwspac = 0;
  WantCrc32 = 1;
  ConvOption = 0;
  ManageOption = 0;
  SkipIfAbsent = 0;
  AsciiMode = 0;
  SendFullPath = 0;
  DotsToSlashes = 0;
  DeleteAfterSend = 0;
  CommandMode = 0;
  CommandText = nullptr;
  CommandAckFlag = 0;
  CommandTries = 11;
  InterruptTest = 0;
  ExitCode = 0;
  OpenFailures = 0;
  FileList = nullptr;
  FileCount = 0;
  InputFile = nullptr;
  FilesOpened = 0;
  FilesRemaining = 0;
  BytesRemaining = 0;
  BlockCrc = 0;
  GMode = 0;
  FirstBlock = 1;
  PrevReceived = 0;
  SectorCount = 0;
  PendingLineFeed = 0;
  for (uint8_t& b : TxBuffer) b = 0;
}

}  // namespace sender
