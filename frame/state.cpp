#include "frame/state.h"

#include <cstring>

uint8_t OutHeader[4] = {0, 0, 0, 0};
uint8_t InHeader[4] = {0, 0, 0, 0};
uint32_t InPosition = 0;
int ReadTimeout = 100;
int ReceiveWindow = 1400;
int EscapeControls = 0;
int SendCrc32 = 0;
int OutCrc32 = 0;
int InCrc32 = 0;
int LastHeaderFormat = 0;
int ReceivedLength = 0;
int ZmodemSeen = 0;
int LeadingNulls = 0;
int PrevSentByte = 0;

void reset_frame_state() {
  std::memset(OutHeader, 0, sizeof OutHeader);
  std::memset(InHeader, 0, sizeof InHeader);
  InPosition = 0;
  ReadTimeout = 100;
  ReceiveWindow = 1400;
  EscapeControls = 0;
  SendCrc32 = 0;
  OutCrc32 = 0;
  InCrc32 = 0;
  LastHeaderFormat = 0;
  ReceivedLength = 0;
  ZmodemSeen = 0;
  LeadingNulls = 0;
  PrevSentByte = 0;
}
