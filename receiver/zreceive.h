// ZMODEM file reception: the file loop after the handshake returned ZFILE.
#pragma once

namespace receiver {

// Receives the announced file and every following one.  OK or ERROR.
[[nodiscard]] int receive_files();

}  // namespace receiver
