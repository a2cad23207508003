// SPDX-License-Identifier: MIT
// Output files on this platform: the only receiver code that makes system
// calls for them, and every one of those through the table OutputSystem.
//
// Principles of operation.  A name the sender announced is written only
// inside the output directory (OutputDirectory, --output-dir, or else the
// working directory) and never through a symbolic link: each directory of
// the name is opened from the one before without following a link, and the
// file is opened from the last of them without following one.  With
// CreateDirectories (--create-dirs, helper mode) a directory of the name
// that is missing is made there, one at a time, with the umask's mode, and
// opened as any other (a link put in its place is not followed); its
// parent is synced, so that the file is on disk with its directories.  A
// name the user gave (gf's file) is taken as written up to its last '/',
// from the output directory when it is relative; its last component is not
// followed either.  Only regular files are
// written.  A new file is created exclusively, so the test for an existing
// file and the creation are one step.  A file that replaces an existing one
// is written into a temporary file beside it, created exclusively, and
// renamed over the old name only once it is complete and on disk: until then
// the old file is untouched, and every other way out removes the temporary
// file.  Only a receiver ended so that it could not (SIGKILL, a machine
// that stopped) leaves one behind; while one is written its receiver holds a
// lock on it.  Before it makes a temporary file in a directory, the receiver
// removes the ones there that are certainly stale (see
// remove_stale_temporaries in output_file.cpp) and says so.  Data is added
// only to an existing file of one link (another name of it may lie anywhere,
// outside the directory too), and is cut off again when the transfer fails,
// so the file is as it was.  Data is gathered in a buffer of kOutputBuffer
// bytes and written in large pieces.
//
// One output at a time: OutputFile (receiver/settings.h) points at it while
// it is open and is nullptr otherwise.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace receiver {

// The system calls output files are made of.  Tests swap entries to make a
// step fail or to change the directory at the right moment; a call that
// fails sets errno as the system's would.  reset_output_calls() (also run by
// reset_receiver_state) puts the system's own back.
struct OutputCalls {
  int (*open_at)(int dir, const char* name, int flags, mode_t mode);
  int (*stat_at)(int dir, const char* name, struct stat* st, int flags);
  int (*fstat)(int fd, struct stat* st);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fsync)(int fd);
  int (*rename_at)(int from_dir, const char* from, int to_dir, const char* to);
  int (*unlink_at)(int dir, const char* name, int flags);
  int (*mkdir_at)(int dir, const char* name, mode_t mode);
  int (*close)(int fd);
  int (*flock)(int fd, int operation);
  int (*kill)(pid_t pid, int signal);  // only ever signal 0: is the process there
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
};
extern OutputCalls OutputSystem;
void reset_output_calls();

enum class OutputMode {
  Create,   // a new file only: an existing name is left alone
  Replace,  // a new file, or one that replaces an existing regular file when complete
  Append,   // a new file, or data added to the end of an existing regular file of one link
  Resume,   // data added to the existing regular file of one link looked up before (see FileIdentity)
  Discard,  // nothing opened, nothing written (-D)
};

enum class OutputOutcome {
  Opened,
  Exists,      // Create: the name exists, whatever it is
  NotRegular,  // the name is a symbolic link, a directory, a FIFO, a device or a socket
  LinkInPath,  // a directory of the name is a symbolic link
  Changed,     // Resume: the file is no longer the one looked up
  Linked,      // Append, Resume: the existing file has more than one link
  Failed,      // the system refused a call: OutputErrno says why
};

// Which file a name led to, and its length in bytes.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  int64_t size;
};

enum class NameKind { Missing, Regular, Other };

// What `name` is now, no link followed (a symbolic link is Other; a name
// whose directories cannot be walked is Missing, and the open says why).  `announced`: a name from the
// sender, walked as described above; otherwise the user's.  For a regular
// file *identity is filled in when it is not nullptr.
NameKind look_up_output(const char* name, bool announced, FileIdentity* identity);

// Opens the output for `name` in `mode`; Resume needs the `expected` file,
// and is Changed when the name leads elsewhere or the length differs.  On
// Opened, OutputFile is set.
[[nodiscard]] OutputOutcome open_output_file(const char* name, bool announced, OutputMode mode,
                                             const FileIdentity* expected);

// Adds `size` bytes to the output.  false when the data could not be
// written (OutputErrno); the output stays open for finish or abandon.
[[nodiscard]] bool write_output(const uint8_t* data, std::size_t size);

enum class OutputStep { None, Write, Sync, Close, Rename };

// Completes the output: the rest of the buffer written, the modification
// time set to `mtime` seconds (when not 0) with the access time now, the file
// synced to disk and closed, a replacement renamed over the old name, and the
// directory synced when the name is new there.  Returns None when the file is
// whole on disk.  Otherwise the step that failed, with OutputErrno, after
// which the output has been abandoned (abandon_output).  A time that cannot
// be set does not fail the file: *time_errno is its errno, else 0.
// OutputFile is nullptr afterwards.
[[nodiscard]] OutputStep finish_output(int64_t mtime, int* time_errno);

// Gives up the output: a replacement's temporary file is removed (the old
// file as it was), data added to an existing file is cut off, and a new or
// resumed file keeps what was received so far, or is removed when
// `remove_new` (a new file only).  Returns false when none was open.
bool abandon_output(bool remove_new);

// A new or resumed file keeps a partial transfer; a replacement or an
// addition to an existing file does not.  False when none is open.
bool output_keeps_partial();

// For the signal handler, async-signal-safe: a replacement's temporary file
// removed and added data cut off, with the system's calls directly.
void abandon_output_from_signal();

// The existing regular file `expected` under `name`, open for reading (no
// link followed), or -1.
int open_output_for_reading(const char* name, const FileIdentity& expected);
// Up to `size` bytes into `data`: the count, 0 at the end, -1 on failure.
long read_output(int fd, uint8_t* data, std::size_t size);
void close_output_for_reading(int fd);

// The output directory (OutputDirectory) can be opened as a directory;
// false with OutputErrno otherwise.
[[nodiscard]] bool output_directory_opens();

extern int OutputErrno;  // errno of the last failed call, for the message

}  // namespace receiver
