// SPDX-License-Identifier: MIT
// The line that ends each file on standard error (not under -q): its name,
// the bytes received, the time it took, the payload rate, and whether it
// arrived, was skipped (by the rules for existing files here, or by the
// sender) or failed, and why it failed.
#pragma once

namespace receiver {

enum class FileEnd { Arrived, Skipped, Failed };

// A file's information has arrived (or the XMODEM output is open): its clock
// starts.  `name` is the name the sender announced, NUL-terminated.
void summary_begin(const char* name);
// `bytes` data bytes of the file were received and handed to the output.
void summary_count(int bytes);
// Why the file under way fails, in a few words ("Permission denied"): its
// line then says "failed (<why>)".  The first reason given counts: it is
// the cause, what follows from it is not.
void summary_reason(const char* why);
// The file is done.  Only the first end after a begin writes its line, so an
// end that knows more (the sender skipped the file) can come before the
// general one (the output closed).
void summary_end(FileEnd end);

// No file under way (start values).
void reset_summary();

}  // namespace receiver
