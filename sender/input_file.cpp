// SPDX-License-Identifier: MIT
#include "sender/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/restart.h"
#include "sender/batch_state.h"
#include "sender/limits.h"
#include "sender/settings.h"

namespace sender {

// The input, while one is open.
struct InputStream {
  // Counts only while InputFile points at Stream; close_input() leaves -1 here.
  int fd;
  bool standard;     // standard input: never closed
  bool at_end;       // a read met the end of the data
  bool failed;       // a read failed
  // Never above `held`. The bytes from `next` up to `held` have left the descriptor but not
  // reached a caller, so the descriptor's own offset runs ahead of the data handed out by held -
  // next.
  std::size_t next;  // the next byte of `ahead` to hand out
  std::size_t held;  // bytes in `ahead`
  uint8_t ahead[sender_limits::kInputBuffer];
};

int InputErrno = 0;

namespace {

InputStream Stream;

int system_open(const char* name, int flags) { return ::open(name, flags); }
int system_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int system_stat(const char* name, struct stat* st) { return ::stat(name, st); }
int system_access(const char* name, int mode) { return ::access(name, mode); }
ssize_t system_read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t system_pread(int fd, void* data, std::size_t size, off_t offset) { return ::pread(fd, data, size, offset); }
off_t system_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int system_close(int fd) { return ::close(fd); }

constexpr InputCalls kSystemCalls = {system_open, system_fstat, system_stat,  system_access,
                                     system_read, system_pread, system_lseek, system_close};

// Every call but close is made again after a signal that interrupted it;
// a failure keeps its errno in InputErrno.
template <typename Call>
auto restarted(Call call) {
  return restart_interrupted(call, &InputErrno);
}

// There is one static Stream for every input, so the earlier one is closed before its descriptor
// is overwritten, and each flag and the read-ahead start afresh. After open_input() that close
// finds nothing open; open_standard_input() depends on it.
void take(int fd, bool standard) {
  close_input();
  Stream.fd = fd;
  Stream.standard = standard;
  Stream.at_end = false;
  Stream.failed = false;
  Stream.next = 0;
  Stream.held = 0;
  InputFile = &Stream;
}

// One read of the system's into `data`: the count, 0 at the end, or -1 after
// a failure; the end and the failure are kept.
ssize_t read_once(uint8_t* data, std::size_t size) {
  // A kept end or failure answers 0 without asking the system again: a terminal could deliver more
  // after its end of file. Callers see both as the end, and only `failed` tells them apart.
  if (Stream.at_end || Stream.failed) return 0;
  ssize_t n = restarted([&] { return InputSystem.read(Stream.fd, data, size); });
  if (n < 0) Stream.failed = true;
  if (n == 0) Stream.at_end = true;
  return n;
}

bool seek_to(off_t offset) {
  if (InputFile == nullptr) return false;
  // Cleared before the seek is tried, so that even an input that cannot seek is read again
  // afterwards; rewind_input() relies on this.
  Stream.at_end = false;
  Stream.failed = false;
  if (restarted([&] { return InputSystem.lseek(Stream.fd, offset, SEEK_SET); }) < 0) return false;
  // Only after a seek that worked. When it fails, the bytes read ahead stay, and reading goes on
  // without a gap: with 100 of 4096 handed out, the next is still the one at index 100.
  Stream.next = Stream.held = 0;  // what was read ahead lies elsewhere now
  return true;
}

bool from_stat(const struct stat& st, FileStatus* status) {
  // A negative size cast as it is would become a huge one and be refused by cannot_be_sent().
  status->size = st.st_size < 0 ? 0 : static_cast<uint64_t>(st.st_size);
  status->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  status->mtime_nanos = static_cast<int64_t>(st.st_mtim.tv_nsec);
  status->mode = static_cast<unsigned>(st.st_mode);
  status->directory = S_ISDIR(st.st_mode);
  status->regular = S_ISREG(st.st_mode);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

InputCalls InputSystem = kSystemCalls;

void reset_input_calls() { InputSystem = kSystemCalls; }

bool open_input(const char* name) {
  close_input();
  int fd = restarted([&] { return InputSystem.open(name, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return false;
  take(fd, false);
  return true;
}

void open_standard_input() { take(STDIN_FILENO, true); }

bool input_is_standard() { return InputFile != nullptr && Stream.standard; }

void close_input() {
  if (InputFile == nullptr) return;
  // Not made again after a signal: the descriptor may be released already, and its number could by
  // then belong to another file.
  if (!Stream.standard) (void)InputSystem.close(Stream.fd);
  Stream.fd = -1;
  InputFile = nullptr;
}

void reset_input_file() {
  // Comes before close_input(), so an input left open is closed by the system's call and not by a
  // swapped entry.
  reset_input_calls();
  close_input();
  InputErrno = 0;
}

// Serves what read_input_byte() left in `ahead` first, then reads straight into `data`, so the two
// can be mixed without losing or reordering bytes. With 96 bytes held and 1024 wanted, 928 are
// asked of the system; if a pipe gives 500, the loop asks for the other 428.
std::size_t read_input(uint8_t* data, std::size_t count) {
  if (InputFile == nullptr) return 0;
  std::size_t got = 0;
  while (got < count && Stream.next < Stream.held) data[got++] = Stream.ahead[Stream.next++];
  while (got < count) {
    ssize_t n = read_once(data + got, count - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

int read_input_byte() {
  if (InputFile == nullptr) return -1;
  // Also true right after opening or a seek, when both are 0. A read that yields nothing leaves
  // them equal, so the next call comes here again and gets -1 from the kept state.
  if (Stream.next == Stream.held) {
    ssize_t n = read_once(Stream.ahead, sizeof Stream.ahead);
    if (n <= 0) return -1;
    Stream.next = 0;
    Stream.held = static_cast<std::size_t>(n);
  }
  return Stream.ahead[Stream.next++];
}

bool check_input() {
  // Must be asked before the input is positioned again, since seek_to() forgets the failure.
  if (InputFile == nullptr || !Stream.failed) return true;
  std::fprintf(stderr, "\r\n%s: read error on the input file\r\n", Progname);
  return false;
}

bool position_input(uint32_t offset, InputSeek why) {
  if (seek_to(static_cast<off_t>(offset))) return true;
  if (why == InputSeek::Start) {
    std::fprintf(stderr, "\r\n%s: cannot go to offset %lu of the input: it is not a file that can be read again\r\n",
                 Progname, static_cast<unsigned long>(offset));
  } else {
    std::fprintf(stderr, "\r\n%s: cannot go back to offset %lu of the input: it cannot be read again\r\n", Progname,
                 static_cast<unsigned long>(offset));
  }
  return false;
}

void rewind_input() { (void)seek_to(0); }

bool status_of_name(const char* name, FileStatus* status) {
  struct stat st;
  if (restarted([&] { return InputSystem.stat(name, &st); }) != 0) return false;
  return from_stat(st, status);
}

bool status_of_input(FileStatus* status) {
  struct stat st;
  if (InputFile == nullptr || restarted([&] { return InputSystem.fstat(Stream.fd, &st); }) != 0) return false;
  return from_stat(st, status);
}

bool can_read(const char* name) {
  return restarted([&] { return InputSystem.access(name, R_OK); }) == 0;
}

// The limit itself passes: 4294967295 bytes can be sent, 4294967296 cannot.
bool cannot_be_sent(const FileStatus& status) { return status.directory || status.size > sender_limits::kLargestFile; }

bool size_is_length(const FileStatus& status) {
  if (!status.regular) return false;
  if (status.size > 0) return true;
  uint8_t byte = 0;
  // Reading one byte at offset 0 tells an empty file from one that hides its size. pread leaves
  // the descriptor's offset alone; a failed probe counts as empty, and with no input open the size
  // of 0 is believed.
  return InputFile == nullptr || restarted([&] { return InputSystem.pread(Stream.fd, &byte, 1, 0); }) != 1;
}

bool input_length(uint64_t* length) {
  FileStatus status{};
  if (!status_of_input(&status) || !size_is_length(status)) return false;
  *length = status.size;
  return true;
}

// Device and inode notice another file put under the name, and the nanoseconds a rewrite to the
// same size within one second. The mode is not compared, so changed permissions do not count as a
// change.
bool unchanged_since(const char* name, const FileStatus& sent) {
  FileStatus now{};
  return status_of_name(name, &now) && now.device == sent.device && now.inode == sent.inode && now.size == sent.size &&
         now.mtime == sent.mtime && now.mtime_nanos == sent.mtime_nanos;
}

}  // namespace sender
