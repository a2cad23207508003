// SPDX-License-Identifier: MIT
// Process-wide state of the receiver: the settings written by start-up
// (options.cpp), the session state of the handshake, and the per-file state of
// the output file.  reset_receiver_state() sets the start values (gw_main,
// every test fixture and the fuzz targets call it).  The frame and line settings the receiver uses
// (Verbose, Baudrate, ReadTimeout, EscapeControls, ReceiveWindow, ZmodemSeen)
// live in line/state.h and frame/state.h.
#pragma once

#include <cstdint>

#include "common/results.h"  // OK, ERROR, REFUSED
#include "frame/refusal.h"
#include "receiver/limits.h"

namespace receiver {

struct OutputStream;  // receiver/output_file.cpp

// Settings (start-up).
extern const char* Progname;         // invocation name without directories, leading '-' and 'v'
extern bool RestrictedShell;         // SHELL names a restricted shell: no existing file touched, no command run
extern bool RefuseCommands;          // -R: no remote command run, refused as in restricted mode
extern bool BatchMode;               // started as gw... or gj...: no file-name argument allowed
extern bool YmodemOnly;              // started as gj...: no ZMODEM handshake
extern bool LowerCaseNames;          // -u clears: fold all-upper-case YMODEM names to lower case
extern bool QuietMode;               // -q: no default verbosity, no ready message
extern bool DiscardOutput;           // -D: ZMODEM/YMODEM data goes to /dev/null
extern bool OverwriteFiles;          // -y: existing files are replaced
extern bool ForceBinary;             // -b: every file binary
extern bool ForceAscii;              // -a: files written as text (unless -b)
extern bool UseCrc16;                // -c, and always in the batch branch: ask for CRC-16 blocks
extern int LocalManagement;          // -+ 3 (ZMAPND), -p 7 (ZMPROT), else 0: replaces the sender's ZF1
extern bool CreateDirectories;       // --create-dirs, and helper mode: the missing directories of a name are made
extern const char* OutputDirectory;  // --output-dir: the directory files are received into; nullptr: the current one
extern int ExitCode;                 // exit status: 0, or 128 after a failed transfer or file

// ZMODEM session state (handshake).
extern int InitHeaderType;                                          // ZRINIT, or ZSKIP once after a refused file
extern uint8_t AttentionString[receiver_limits::kAttentionBuffer];  // sender's ZSINIT string, NUL-terminated
extern int ConversionOption;  // ZF0 of the last ZFILE: 0, ZCBIN 1, ZCNL 2, ZCRESUM 3; written by the handshake only
extern int ManagementOption;  // ZF1 of the last ZFILE (low five bits: kind); written by the handshake only
extern Refusal SkipRefusal;   // why the ZSKIP the handshake sends next refuses a file (None: a plain skip)

// Block or subpacket data shared by the block protocols and ZMODEM.
extern uint8_t BlockBuffer[receiver_limits::kBlockBuffer];

// Per-file state of the output file (one file at a time).
extern OutputStream* OutputFile;                       // open output (receiver/output_file.h), or nullptr
extern char OutputName[receiver_limits::kOutputName];  // name the output was opened under
extern long RemainingLength;                           // announced length, bytes; kUnknownLength when none
extern bool LengthAnnounced;  // the information block gave a length: RemainingLength limits the data
extern long FileModTime;      // seconds since 1970-01-01 UTC; 0: none
extern int IncomingMode;      // announced file mode (octal in the information text)
extern bool FileIsBinary;     // data stored unchanged (true) or as text (false)
extern bool AsciiEofSeen;     // a ^Z ended the text data of this file
extern bool OutputFailed;     // a write to the output failed: the file is not whole
extern Refusal FileRefusal;   // why the file cannot be taken, once that is known (frame/refusal.h)

// The receiver's one reset: the start values of everything above, of the
// block state (receiver/blocks.h), of the frame state and of the line's
// settings (a line that is open stays open); an output left open is
// abandoned and the output calls are the system's own again.  gw_main, the
// test fixtures and the fuzz targets call it.
void reset_receiver_state();
// Per-file defaults: RemainingLength kUnknownLength, LengthAnnounced false,
// FileModTime 0, IncomingMode 0, FileIsBinary from -a/-b, AsciiEofSeen false,
// OutputFailed false, FileRefusal None.
void reset_file_state();

}  // namespace receiver
