#include "sender/zsession.h"

#include <cstdio>

#include "line/results.h"

namespace sender {

// ZMODEM sending is not part of this program yet: a receiver that answers
// with a ZMODEM header cannot be served.
int get_receiver_init() {
  std::fputs("\r\nkw: a ZMODEM receiver answered; ZMODEM sending is not available in this version\r\n", stderr);
  return ERROR;
}

int offer_file(const uint8_t*, std::size_t) { return get_receiver_init(); }

}  // namespace sender
