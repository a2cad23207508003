// SPDX-License-Identifier: MIT
// ZMODEM file reception: the file loop after the handshake returned ZFILE.
//
// Short name: gwfile, the receiver's (gw's) one-file reception.
#pragma once

namespace receiver {

// Receives the announced file and every following one, going back to the
// handshake between files.  OK (the session ended), ERROR, or REFUSED (a
// restricted-mode refusal: the program must end with 127).
[[nodiscard]] int receive_files();

// One file, its information in BlockBuffer (ReceivedLength bytes): ZRPOS,
// the data subpackets written and acknowledged as the sender asks, recovery
// by attention string and ZRPOS from the last good byte, ZEOF.  A sender
// that stops at the end of every frame is answered as each header comes; for
// one that streams (a ZCRCG came) what is left of a frame it abandons is
// passed over, and where that frame asks for an answer (ZCRCQ, ZCRCW, ZEOF)
// the ZRPOS goes again.  A ZNAK and a time-out ask again at once.  Returns ZEOF
// (complete and closed), ZSKIP (refused here, or skipped by the sender; a
// file refused because it cannot be taken sets ExitCode to 128),
// REFUSED, or ERROR after a debug line that names the call whose result
// ended the file ("gwfile: zgethdr returned %d", "gwfile: zrdata returned
// %d", "gwfile: closeit returned <> 0").  Errors are retried from the last
// good byte (receiver_limits::kFileRetries in a row at most).
[[nodiscard]] int gwfile();

}  // namespace receiver
