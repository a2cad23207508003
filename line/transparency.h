// SPDX-License-Identifier: MIT
// The character transparency test of the sender: every byte value 0..255 goes
// out raw, labelled in hex on standard output, then bytes that come back are
// echoed in hex until a space or 40 quiet seconds.  `mode` (1 or 2) only
// appears in the texts.
#pragma once

void transparency_test(int mode);
