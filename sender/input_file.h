// SPDX-License-Identifier: MIT
// The file being sent: the only sender code that makes system calls for it
// or for the names of the files it sends, every one of those through the
// table InputSystem.
//
// Principles of operation.  One input at a time: InputFile
// (sender/batch_state.h) points at it while it is open and is nullptr
// otherwise.  A named file is opened for reading as it is stored: no
// line-end translation and no end-of-file character, so the bytes sent are
// the bytes stored and a position in the data is an offset in the file.
// Standard input ("-") is taken as it was handed over and never closed.  A
// read delivers the whole count asked for until the data ends (a pipe or a
// FIFO that hands over less is read again), so a short count means the end.
// The end stays once met, and so does a failed read: nothing more is
// delivered until the input is positioned again, and a failed read fails the
// file (check_input) rather than pass for its end.  A call that a signal
// interrupts is made again: the sender acts on an interrupt at its own
// points, never in the middle of a read.  The checks on a file's status that
// decide whether it is sent, how it is announced and whether -u may delete
// it are made here as well.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sender/file_status.h"

namespace sender {

// The system calls the input is made of.  Tests swap entries to make a step
// fail; a call that fails sets errno as the system's would.
// reset_input_calls() (also run by reset_sender_state) puts the system's
// own back.
struct InputCalls {
  int (*open)(const char* name, int flags);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* name, struct stat* st);
  int (*access)(const char* name, int mode);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*close)(int fd);
};
extern InputCalls InputSystem;
void reset_input_calls();

extern int InputErrno;  // errno of the last failed call, for the message

// Opens the file `name` for reading as the input.  false when it cannot be
// opened (InputErrno says why); no input is open then.  An input still open
// is closed first.
[[nodiscard]] bool open_input(const char* name);
// Standard input becomes the input.
void open_standard_input();
// The input is standard input.  False when none is open.
[[nodiscard]] bool input_is_standard();
// Closes the input, but for standard input, which stays open for the
// process; InputFile is nullptr afterwards.  A close that fails changes
// nothing: the data was read whole before.  Nothing happens when none is open.
void close_input();
// The start state: the system's calls, no input open (one left open closed).
void reset_input_file();

// Up to `count` bytes of the input into `data`, from its position.  Returns
// `count`, or fewer at the end of the data or after a failed read
// (check_input tells them apart); 0 when none is open.
[[nodiscard]] std::size_t read_input(uint8_t* data, std::size_t count);
// The next byte of the input 0..255, or -1 at the end of the data or after a
// failed read.  Reads ahead kInputBuffer bytes at a time.
[[nodiscard]] int read_input_byte();
// true when no read of the input failed since it was opened or positioned;
// otherwise "\r\n%s: read error on the input file\r\n" on standard error and
// false: what was read is not all of the file.
[[nodiscard]] bool check_input();

// Why the input is positioned: the receiver's first ZRPOS of a file, or a
// later one that has data sent again.  They fail with their own text.
enum class InputSeek { Start, Again };
// Positions the input at byte `offset` from its start, the end and a failed
// read forgotten.  false, after a line on standard error, when the input
// cannot be positioned there (a pipe asked to go back).
[[nodiscard]] bool position_input(uint32_t offset, InputSeek why);
// Positions the input back at its start, the end and a failed read
// forgotten; one that cannot go back reads on from where it is.
void rewind_input();

// The status of a named file, or of the open input; false when it cannot be
// read.
[[nodiscard]] bool status_of_name(const char* name, FileStatus* status);
[[nodiscard]] bool status_of_input(FileStatus* status);
// `name` can be opened for reading.
[[nodiscard]] bool can_read(const char* name);
// A file that exists but is not sent: a directory, or a size the protocols'
// 32-bit sizes and positions cannot carry.
[[nodiscard]] bool cannot_be_sent(const FileStatus& status);
// The size in `status` (the open input's) is the count of bytes the input
// holds: a regular file, but not one that reports no size and yet reads data
// (a file of /proc).  A FIFO or a device has no such size.  Reads nothing
// from the input's position.
[[nodiscard]] bool size_is_length(const FileStatus& status);
// The input's length as it is now, when it has a known end (a regular
// file whose size is its length); false for a pipe, a device, standard
// input that is no file, or when none is open.
[[nodiscard]] bool input_length(uint64_t* length);
// `name` still names the file `sent` describes, with its size and
// modification time: nothing was added, cut, rewritten or put in its place.
[[nodiscard]] bool unchanged_since(const char* name, const FileStatus& sent);

}  // namespace sender
