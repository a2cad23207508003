// SPDX-License-Identifier: MIT
// Process-wide settings of the sender, written by start-up (options.cpp) and
// read by the session code.  reset_sender_state() sets the start values.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/results.h"  // OK, ERROR
#include "sender/limits.h"

namespace sender {

extern const char* Progname;      // invocation name shown in the banner
extern int YmodemMode;            // started as kj: no "gw\r", no ZRQINIT
extern int XmodemMode;            // started as kf, or each -X: no file information block
extern int QuietMode;             // -q, -r: no default verbosity of 2
extern int RestrictedShell;       // SHELL names a restricted shell
extern int blklen;                // XMODEM/YMODEM block length, bytes: 128 or 1024
extern int SubpacketLimit;        // -L: upper bound of the ZMODEM subpacket length, 0 none
extern int Tframlen;              // -l: upper bound of the ZMODEM frame length, 0 none
extern uint32_t Txwindow;         // -w: transmit window, bytes, 0 none
extern int Txwspac;               // -w: bytes between ZCRCQ acknowledgement requests
extern int WantCrc32;             // -o clears: CRC-32 binary headers when offered
extern int ConvOption;            // ZF0 of ZFILE: 0, ZCBIN 1, ZCNL 2, ZCRESUM 3
extern int ManageOption;          // ZF1 of ZFILE: 0, ZMNEWL 1, ZMAPND 3, ZMCLOB 4, ZMNEW 5, ZMPROT 7
extern int SkipIfAbsent;          // -Y: ZMSKNOLOC added to ZF1
extern int AsciiMode;             // -a: local NL to CR/LF for XMODEM/YMODEM
extern int SendFullPath;          // -f, -d: announced names keep their directories
extern int DotsToSlashes;         // each -d: '.' becomes '/' in announced names
extern int DeleteAfterSend;       // each -u: delete each file once sent
extern int CommandMode;           // -c, -i: send a command instead of files
extern const char* CommandText;   // the command of -c / -i
extern int CommandAckFlag;        // -i: ZCACK1 in ZF0 of ZCOMMAND
extern int CommandTries;          // -C: time-outs allowed while waiting for completion
extern int InterruptTest;         // each -T; the second runs the transparency test
extern int ExitCode;              // exit status contribution
extern int OpenFailures;          // named files that could not be opened

// Batch state (batch.cpp).
extern std::FILE* InputFile;      // the file being sent (stdin for "-"), nullptr when none
extern int FilesOpened;           // files opened so far in this batch
extern int FilesRemaining;        // files still to send, counting the current one
extern int32_t BytesRemaining;    // bytes still to send, counting the current file

// XMODEM/YMODEM block state (xysend.cpp).
extern int BlockCrc;              // blocks end with CRC-16, not the 8-bit sum
extern int GMode;                 // receiver asked for 'G': blocks are not acknowledged
extern int FirstBlock;            // no block acknowledged yet for this file
extern int PrevReceived;          // byte read before the current one (double-CAN test)
extern int SectorCount;           // 128-byte units acknowledged for this file (progress only)
extern int PendingLineFeed;       // ASCII mode split CR/LF at a block end: LF opens the next
extern uint8_t TxBuffer[sender_limits::kTxBuffer];  // the file information, then each block or subpacket

// ZMODEM session (zsession.cpp, zstream.cpp).  Positions are file offsets;
// the wire carries their low 32 bits.
extern int ReceiverFlags;         // ZF0 of the receiver's ZRINIT: CANFDX, CANFC32 and ESCCTL are used
extern unsigned Rxbuflen;         // bytes sent after a ZDATA header before a ZCRCW, 32..1024
extern int64_t SendPos;           // offset of the next byte to send; the position of ZDATA and ZEOF
extern int64_t AckedPos;          // offset of the last ZACK or ZRPOS received
extern int64_t LastSyncPos;       // offset of the last ZRPOS: the subpacket that starts there ends ZCRCW
extern int64_t StreamOrigin;      // offset since which every subpacket sent held blklen bytes
extern int SameSyncCount;         // ZRPOS headers at the same offset as the one before
extern int EndOfInput;            // the last read of the file returned fewer than blklen bytes
extern int InterruptTestPasses;   // -T: passes of test text left
extern int32_t Tcount;            // -T: characters of test text written in this pass

// The file list: a view into the argument vector, not a copy.
extern char** FileList;           // first file argument, or nullptr
extern int FileCount;             // arguments from the first file argument to the end

// The sender's one reset: the start values of everything above, of the
// per-file summary, of the frame state and of the line's settings (a line
// that is open stays open).  main, the test fixtures and the fuzz targets
// call it.
void reset_sender_state();
// The state that starts afresh with every file: SectorCount, PendingLineFeed,
// EndOfInput.
void reset_file_send_state();

}  // namespace sender
