// SPDX-License-Identifier: MIT
// Result codes: the one list of the values that operations return besides a
// byte or a frame type, with their printed names.
//
// Every operation that can fail returns an int.  Readers return a byte
// 0..255 or an event (any bit above bit 7 set: a negative code below, or a
// decoder event GOT_ZCRCE..GOT_ZCRCW, GOT_CAN of frame/vocabulary.h).  The
// session code also returns frame types (ZSKIP, ZCOMPL, ZFILE, ZRPOS, ...).
// Callers switch on the named value.
//
// Some values collide, on purpose: OK, NO_ZMODEM and the frame type ZRQINIT
// are all 0; NO_RECEIVER and the frame type ZRINIT are both 1.  No function
// returns two values of one collision, so the name a caller switches on is
// never in doubt.  Which subset each function returns:
//
//   read_byte                    a byte, TIMEOUT, CARRIER_LOST
//   read_escaped, read_7bit      a byte, GOT_ZCRCE..GOT_ZCRCW, GOT_CAN, ERROR, TIMEOUT, CARRIER_LOST
//   zgethdr                      a frame type, ZCAN, ERROR, TIMEOUT, CARRIER_LOST, GOT_ZCRCE..GOT_ZCRCW
//   zrdata, zrdat32              GOT_ZCRCE..GOT_ZCRCW, ZCAN, ERROR, TIMEOUT, CARRIER_LOST
//   open_line                    OK, ERROR
//   sender: session steps        OK, ERROR, ZSKIP (offer_file, stream_file_data);
//                                INTERRUPT_TEST_OVER under -T, passed up to kw_main
//   sender: wait_receiver_start  OK, NO_RECEIVER, ERROR
//   sender: sync_with_receiver   ZRPOS, ZACK, ZRINIT, ZSKIP, ERROR
//   receiver: zmodem_handshake   ZFILE, ZCOMPL, NO_ZMODEM, ERROR
//   receiver: gwfile             ZEOF, ZSKIP, ERROR, REFUSED
//   receiver: process_file_info  OK, ZSKIP, ERROR, REFUSED, RESUMABLE
//   receiver: receive_block      a block number 0..255, BLOCK_EOT, ERROR
//   receiver: receive_transfer   OK, ERROR, REFUSED
#pragma once

// X(name, value, printed name, meaning)
#define KWGW_RESULT_CODES(X)                                                                            \
  X(OK, 0, "OK", "done; also \"ready\" for the waits that report it")                                   \
  X(ERROR, -1, "ERROR", "failed (frame layer: bad CRC, escape, garbage, over-long)")                    \
  X(TIMEOUT, -2, "TIMEOUT", "nothing arrived in time")                                                  \
  X(CARRIER_LOST, -3, "Carrier Lost", "the line's far end went away: every wait ends at once")          \
  X(REFUSED, -4, "REFUSED", "restricted mode refused a name: the program ends with 127")                \
  X(INTERRUPTED, -5, "INTERRUPTED", "an interrupt ended the wait: the program acts on it")              \
  X(RESUMABLE, -6, "RESUMABLE", "an earlier copy of the file may be continued")                         \
  X(BLOCK_EOT, -10, "BLOCK_EOT", "block reception: the sender sent EOT")                                \
  X(BAD_BLOCK, -100, "BAD_BLOCK", "block reception: a damaged block, already reported")                 \
  X(INTERRUPT_TEST_OVER, -20, "INTERRUPT_TEST_OVER", "-T: the test is over, ExitCode holds its status") \
  X(NO_RECEIVER, 1, "NO_RECEIVER", "the wait for a block receiver timed out or was cancelled")          \
  X(NO_ZMODEM, 0, "NO_ZMODEM", "the handshake met no ZMODEM sender: fall back to YMODEM")

#define KWGW_DEFINE_RESULT(name, value, text, meaning) constexpr int name = value;
KWGW_RESULT_CODES(KWGW_DEFINE_RESULT)
#undef KWGW_DEFINE_RESULT

// The printed name of a negative code ("ERROR", "Carrier Lost", ...), or
// nullptr for any other value: 0 and 1 are named by the caller's context
// (OK or NO_ZMODEM, a frame type), bytes and frame types have none here.
constexpr const char* result_name(int result) {
#define KWGW_NAME_RESULT(name, value, text, meaning) \
  if (value < 0 && result == value) return text;
  KWGW_RESULT_CODES(KWGW_NAME_RESULT)
#undef KWGW_NAME_RESULT
  return nullptr;
}
