#include "receiver/zreceive.h"

#include <cstdio>

#include "line/line.h"
#include "receiver/settings.h"

namespace receiver {

// ZMODEM file data reception is not built yet: an offered file fails the
// transfer with a message.
int receive_files() {
  std::fprintf(stderr, "\r\ngw: ZMODEM file reception is not available\r\n");
  return ERROR;
}

}  // namespace receiver
