// SPDX-License-Identifier: MIT
// The sender's settings: written by start-up (options.cpp, start.cpp) and
// read by the session code, for the whole run.  A few are changed on the
// way, as noted.  The sender's other process-wide state lives by its
// lifetime in three more headers: the batch (sender/batch_state.h), the
// XMODEM/YMODEM blocks (sender/block_state.h) and the ZMODEM session
// (sender/zmodem_state.h).  reset_sender_state() sets the start values of
// all four.
//
// Terse names the protocols fix: blklen is the block or subpacket length;
// Tframlen the frame length limit of -l; Txwindow the transmit window of -w,
// Txwspac the spacing of its acknowledgement requests.
#pragma once

#include <cstdint>

#include "common/results.h"  // OK, ERROR

namespace sender {

extern const char* Progname;  // invocation name shown in the banner
extern bool YmodemMode;       // started as kj: no "gw\r", no ZRQINIT
extern int XmodemMode;        // started as kf, or each -X: no file information block
extern bool QuietMode;        // -q, -r: no default verbosity of 2
extern bool QuietAsked;       // -q: no line at the end of each file either (-r keeps them)
extern bool RestrictedShell;  // SHELL names a restricted shell
// Block or subpacket length, bytes.  XMODEM/YMODEM: 128 or 1024 (-k, kj,
// 'G').  ZMODEM: from the bit rate, 256, 512 or 1024, cut to the receiver's
// buffer and to -L (24..1024), and halved on repeated ZRPOS down to 32 or
// below.  A file information block too long for 128 bytes makes it 1024 in
// either protocol.
extern int blklen;
extern int SubpacketLimit;       // -L: upper bound of the ZMODEM subpacket length, bytes; 0 none
extern int Tframlen;             // -l: upper bound of the ZMODEM frame length, bytes; 0 none
extern uint32_t Txwindow;        // -w: transmit window, bytes, 0 none; 0 too for a receiver without CANFDX
extern int Txwspac;              // -w: bytes between ZCRCQ acknowledgement requests
extern bool WantCrc32;           // -o clears: CRC-32 binary headers when offered
extern bool StreamWanted;        // -S: stream to a receiver that takes a continuous stream (helper mode always does)
extern int ConvOption;           // ZF0 of ZFILE: 0, ZCBIN 1, ZCNL 2, ZCRESUM 3
extern int ManageOption;         // ZF1 of ZFILE: 0, ZMNEWL 1, ZMAPND 3, ZMCLOB 4, ZMNEW 5, ZMPROT 7
extern bool SkipIfAbsent;        // -Y: ZMSKNOLOC added to ZF1
extern bool AsciiMode;           // -a: local NL to CR/LF for XMODEM/YMODEM; cleared by a ZMODEM receiver
extern bool SendFullPath;        // -f, -d: announced names keep their directories
extern int DotsToSlashes;        // each -d: '.' becomes '/' in announced names
extern bool SendTrees;           // --recursive: a directory named sends the files under it (sender/tree.h)
extern int DeleteAfterSend;      // each -u: delete each file once sent
extern bool CommandMode;         // -c, -i: send a command instead of files; also when no file opens
extern const char* CommandText;  // the command of -c / -i
extern int CommandAckFlag;       // -i: ZCACK1 in ZF0 of ZCOMMAND
extern int CommandTries;         // -C: time-outs allowed while waiting for completion
extern int InterruptTest;        // each -T; the second runs the transparency test
extern int ExitCode;             // exit status contribution
extern int OpenFailures;         // named files that could not be opened

// The file list: a view into the argument vector, not a copy.
extern char** FileList;  // first file argument, or nullptr
extern int FileCount;    // arguments from the first file argument to the end

// The line may carry what the protocol's own exchanges do not (a stream,
// a frame cut short on purpose): kw runs in helper mode or was given -S.  On
// a port it opens itself with only the protocol's options it is false, and
// the bytes on the line are the protocol's alone.
[[nodiscard]] bool line_extensions_on();

// The sender's one reset: the start values of the settings above, of the
// batch, block and ZMODEM state, of the per-file summary, of the frame state
// and of the line's settings (a line that is open stays open); an input left
// open is closed, and the input calls and the local receiver's are the
// system's own again.  kw_main, the test fixtures and the fuzz targets call
// it.
void reset_sender_state();

}  // namespace sender
