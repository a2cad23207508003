// SPDX-License-Identifier: MIT
// The sender's ZMODEM session: the receiver's ZRINIT and what follows from
// it, the sender's ZSINIT, and the offer of each file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sender {

// Waits for the receiver's ZRINIT (at most ten headers; a ZCHALLENGE is
// echoed in a ZACK, a ZCOMMAND answered with ZRQINIT, anything else with
// ZNAK) and takes its capabilities: SendCrc32, EscapeControls, Rxbuflen,
// Txwindow, and blklen from the bit rate within Rxbuflen and SubpacketLimit.
// From here on the interrupt signal is ignored.  Returns send_sender_init's
// result, or ERROR (ZCAN, a time-out, no ZRINIT, or a first file that is not
// a regular file).
[[nodiscard]] int get_receiver_init();

// Asks the receiver to escape control characters (a ZSINIT with TESCCTL)
// when this side escapes them and the receiver did not offer to.  OK or
// ERROR.
[[nodiscard]] int send_sender_init();

// Offers the input (sender/input_file.h) with the `length` bytes of file
// information at `info` (a ZFILE header and one ZCRCW subpacket), answers
// the receiver's ZCRC requests (the file read for kCrcReads counts at most,
// a count asked again answered from memory), and at its ZRPOS sends the
// data from there.  OK (the file was sent whole), ZSKIP (the receiver
// declined it or skipped it while it came; ReceiverRefusal holds the reason
// a receiver of this system gives) or ERROR; after kOfferAnswers
// headers that ask for no data, or a ZCRC for one count too many, ERROR.
// Under -T, INTERRUPT_TEST_OVER (sender/zstream.h).  The input is closed on
// every way out but ERROR before the data phase.
[[nodiscard]] int offer_file(const uint8_t* info, std::size_t length);

// The CRC-32 the receiver asks for with ZCRC: over the file's first
// `count` - 1 bytes (all of them for a count of 0), read from the start of
// the input, which is positioned back at its start afterwards.
[[nodiscard]] uint32_t file_crc(uint32_t count);

}  // namespace sender
