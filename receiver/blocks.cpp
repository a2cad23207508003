#include "receiver/blocks.h"

#include <cstdio>

#include "line/line.h"

namespace receiver {

// Block reception is not built yet: every branch that would receive file
// data fails the transfer with a message.
int receive_block(uint8_t*, int) {
  std::fprintf(stderr, "gw: XMODEM/YMODEM reception is not available\r\n");
  return ERROR;
}
int receive_info_block(uint8_t* buffer) { return receive_block(buffer, 0); }
int receive_file_blocks() { return receive_block(nullptr, 0); }

}  // namespace receiver
