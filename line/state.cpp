#include "line/state.h"

#include <cstring>

int PortHandle = -1;
int PortNumber = 1;
const char* PortDevice = nullptr;
uint32_t Baudrate = 2400;
int Verbose = 0;
int RetryCount = 0;
PortErrorRecord PortError{};

void reset_line_state() {
  PortHandle = -1;
  PortNumber = 1;
  PortDevice = nullptr;
  Baudrate = 2400;
  Verbose = 0;
  RetryCount = 0;
  std::memset(&PortError, 0, sizeof PortError);
}
