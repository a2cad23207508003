// SPDX-License-Identifier: MIT
// File information and output files: one output file at a time, opened by
// process_file_info (or the XMODEM branch of the receive driver), written by
// write_block, closed by closeit or by the driver's clean-up.
//
// Short name: closeit, the close of the output file that completes it.
#pragma once

#include <cstdint>

#include "receiver/output_file.h"  // FileIdentity
#include "receiver/settings.h"     // OK, ERROR, REFUSED

namespace receiver {

// Turns a file information block (YMODEM block 0 or a ZFILE subpacket) of
// `length` valid bytes into an open output file: the name, a NUL, and
// optionally "length mtime(octal) mode(octal)".  The name is changed in place
// ('/' to '_' without information text, upper-case folding for YMODEM).
// Starts the per-file state afresh; the offer's flags are ConversionOption
// and ManagementOption (LocalManagement, when set, in place of the latter),
// which it leaves as they are.  Returns OK with OutputFile open and
// OutputName set; ZSKIP, after a message, when the rules for an existing
// file refuse it (an existing name without -y/ZMCLOB, which -p and the
// sender's other management options leave as it is); ERROR, after a
// message saying why (also given to summary_reason), when the file cannot
// be taken: an unsafe name (receiver/names.h; also unterminated within
// `length`, or longer than OutputName), a name that is not a regular file
// or leads through a symbolic link, or an output that cannot be created;
// REFUSED when restricted mode forbids the name or finds the file existing
// (check_path), which must end the program.  With -y/ZMCLOB an existing
// file is replaced only when the new one is whole (closeit); ZMAPND adds to
// it, unless it has more than one link (ERROR).  With `kept` (a ZFILE
// asking to resume), an earlier copy that may be continued (binary, a
// regular file of one link shorter than the length announced; not in
// restricted mode, under -p or the sender's ZMPROT, or -D) gives RESUMABLE
// instead: OutputName is set, *kept is that copy (its size the bytes kept)
// and OutputFile is open at its end, nothing written yet.  The caller then
// asks the sender about the copy and goes on with resume_output, or gives
// the output up (close_abandoned_output, the copy as it was) and calls
// again without `kept` on the block as it came.  Such a copy with more
// than one link gives ERROR.
// When the sender's copy was found to differ from the kept one
// (EarlierCopy::Differs, on the call again without `kept`), a file that
// nothing gives leave to replace fails (ERROR, "the copy here differs from
// the sender's file") rather than being skipped: the sender asked for the
// rest of a file that is not here.  On ERROR, FileRefusal says why for the
// sender.
enum class EarlierCopy { Unknown, Differs };
[[nodiscard]] int process_file_info(uint8_t* block, int length, FileIdentity* kept = nullptr,
                                    EarlierCopy earlier = EarlierCopy::Unknown);

// After RESUMABLE, once the copy matches: the data goes on from the end of
// the `kept` copy (said at kShowRetries).
void resume_output(const FileIdentity& kept);
// The CRC-32 of the first kept.size bytes of OutputName, the `kept` copy;
// false when they cannot all be read.
[[nodiscard]] bool partial_crc(const FileIdentity& kept, uint32_t* crc);

// Writes received data to the output: unchanged for binary files; for text
// files CR is dropped and a ^Z ends the file's data (AsciiEofSeen).
// Returns OK, or ERROR after "cannot write" and the system's reason when the
// write failed (OutputFailed is then set, FileRefusal says why, and closeit
// fails the file).
[[nodiscard]] int write_block(const uint8_t* data, int length);

// Restricted mode only: OK if `name` may be written; otherwise sends the
// cancel sequence, prints why and returns REFUSED, after which the program
// must end with status 127.  The existence test walks the name as the
// output will: `announced` for a name from the sender (no link followed
// anywhere), otherwise the user's (see look_up_output).
[[nodiscard]] int check_path(const char* name, bool announced);

// Completes the output: written out, its modification time set to
// FileModTime (when not 0), synced to disk, closed, and a replacement put in
// the old file's place.  Returns OK once the file is on disk, so the caller
// may then acknowledge it; or ERROR after the reason and "file close
// ERROR\n" when it is not whole (a failed write, sync or close; a
// replacement then leaves the old file as it was).  OK when none is open.
[[nodiscard]] int closeit();

// The sender skipped the file part way: a new (or resumed) file keeps what
// arrived, closed as by closeit; a replacement or an addition to an existing
// file is given up, which leaves the old file as it was.
int close_skipped();

// Opens `name`, the user's file, for the XMODEM branch, whose caller has reset
// the per-file state: OutputName = name, OutputFile open; an existing regular
// file is replaced when the transfer is complete.  Returns OK, ERROR after a
// message saying why, or REFUSED (restricted mode, the name appeared since
// check_path).
[[nodiscard]] int open_output(const char* name);

// Gives up an output left open by a failed transfer, without setting its
// time: a new file keeps what arrived (removed instead when `remove_new`), a
// replacement's temporary file is removed, data added to an existing file is
// cut off.  Returns true when an output was open.
bool close_abandoned_output(bool remove_new = false);

}  // namespace receiver
