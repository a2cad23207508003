// SPDX-License-Identifier: MIT
// The receiver's half of the ZMODEM session start, of every pause between
// files, and of a remote command.
//
// Short name: ackbibi, the acknowledgement of the sender's ZFIN and the
// goodbye ("bibi") that ends the session.
#pragma once

#include <cstdint>

#include "frame/refusal.h"

namespace receiver {

// Announces the receiver with ZRINIT (or one ZSKIP after a refused file,
// with SkipRefusal's reason in helper mode: see send_refusal) and
// serves what the sender sends before a file.  Returns ZFILE (file
// information in BlockBuffer, ZF0/ZF1 in ConversionOption/ManagementOption),
// ZCOMPL (the session ended: ZFIN, or a remote command was served),
// NO_ZMODEM (no ZMODEM sender after receiver_limits::kAttempts attempts,
// kAttemptsAfterSeen once a header was seen; or YmodemOnly), or ERROR (the
// sender cancelled).
[[nodiscard]] int zmodem_handshake();

// A ZSKIP that tells a sender of this system why the file in hand cannot be
// taken (frame/refusal.h), now; only in helper mode, where the line carries
// more than the protocol's bytes, and only with a reason (not None).
void send_refusal(Refusal why);

// After the sender's ZFIN: up to kFinTries ZFIN headers, each followed by a
// wait of kFinWait tenths for the first "O", passing over what comes before
// it (the sender's ZFIN again cuts the wait to kFinGrace), then up to
// kSecondOWait for the second (receiver_limits): the sender's "OO" is read
// whole, and never left for a shell at the far end.
void ackbibi();

// Runs `text` (a leading '!' removed) with /bin/sh -c, waiting for it.
// Returns its exit status 0..255 (128 + n when signal n ended it), or -1 when
// it could not be started.
[[nodiscard]] int run_command(const char* text);

}  // namespace receiver
