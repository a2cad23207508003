// SPDX-License-Identifier: MIT
// ZMODEM file reception: the file loop after the handshake returned ZFILE.
#pragma once

namespace receiver {

// Receives the announced file and every following one, going back to the
// handshake between files.  OK (the session ended), ERROR, or REFUSED (a
// restricted-mode refusal: the program must end with 127).
[[nodiscard]] int receive_files();

// One file, its information in BlockBuffer (ReceivedLength bytes): ZRPOS,
// the data subpackets written and acknowledged as the sender asks, recovery
// by attention string and ZRPOS from the last good byte, ZEOF.  Returns ZEOF
// (complete and closed), ZSKIP (refused here, or skipped by the sender),
// ERROR, or REFUSED.
[[nodiscard]] int gwfile();

}  // namespace receiver
