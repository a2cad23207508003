// SPDX-License-Identifier: MIT
#include "receiver/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/restart.h"
#include "line/diag.h"
#include "receiver/limits.h"
#include "receiver/settings.h"

namespace receiver {

using receiver_limits::kOutputBuffer;
using receiver_limits::kOutputName;
using receiver_limits::kTemporaryName;
using receiver_limits::kTemporaryTries;

// The output, while one is open.
struct OutputStream {
  OutputMode mode;
  int fd;                          // -1 under Discard
  int dir;                         // the directory the file lives in
  bool created;                    // the open made the file
  char base[kOutputName];          // the file's name in `dir`
  char temporary[kTemporaryName];  // a replacement's temporary file in `dir`, or ""
  off_t restore;                   // length to cut an existing file back to, or -1
  std::size_t used;                // bytes waiting in `buffer`
  uint8_t buffer[kOutputBuffer];
};

int OutputErrno = 0;

namespace {

constexpr int kNewFileMode = 0666;       // less the umask, as any new file
constexpr int kNewDirectoryMode = 0777;  // less the umask, as any new directory
constexpr int kTemporaryMode = 0600;     // until it takes the old file's mode

OutputStream Stream;
// What the signal handler may undo: set once the temporary file or the length
// to cut back to is recorded in Stream, cleared before it goes.
volatile sig_atomic_t TemporaryRecorded = 0;
volatile sig_atomic_t RestoreRecorded = 0;

int system_open_at(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int system_stat_at(int dir, const char* name, struct stat* st, int flags) { return ::fstatat(dir, name, st, flags); }
int system_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t system_read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t system_write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int system_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int system_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int system_futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int system_fsync(int fd) { return ::fsync(fd); }
int system_rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
int system_unlink_at(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }
int system_mkdir_at(int dir, const char* name, mode_t mode) { return ::mkdirat(dir, name, mode); }
int system_close(int fd) { return ::close(fd); }
int system_flock(int fd, int operation) { return ::flock(fd, operation); }
int system_kill(pid_t pid, int signal) { return ::kill(pid, signal); }
DIR* system_fdopendir(int fd) { return ::fdopendir(fd); }
struct dirent* system_readdir(DIR* listing) {
  return ::readdir(listing);
}
int system_closedir(DIR* listing) { return ::closedir(listing); }

constexpr OutputCalls kSystemCalls = {
    system_open_at,   system_stat_at,  system_fstat, system_read,      system_write,     system_fchmod,
    system_ftruncate, system_futimens, system_fsync, system_rename_at, system_unlink_at, system_mkdir_at,
    system_close,     system_flock,    system_kill,  system_fdopendir, system_readdir,   system_closedir};

// Every call but close is made again after a signal that interrupted it;
// a failure keeps its errno in OutputErrno.
template <typename Call>
auto restarted(Call call) {
  return restart_interrupted(call, &OutputErrno);
}

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
  return restarted([&] { return OutputSystem.open_at(dir, name, flags | O_CLOEXEC, mode); });
}
int stat_at(int dir, const char* name, struct stat* st) {
  return restarted([&] { return OutputSystem.stat_at(dir, name, st, AT_SYMLINK_NOFOLLOW); });
}
int fstat_of(int fd, struct stat* st) {
  return restarted([&] { return OutputSystem.fstat(fd, st); });
}
void close_fd(int fd) {
  if (fd >= 0) (void)OutputSystem.close(fd);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The directory relative names start from: OutputDirectory (the user's,
// taken as written), or the working directory.
int open_output_directory() {
  return open_at(AT_FDCWD, OutputDirectory != nullptr ? OutputDirectory : ".", O_RDONLY | O_DIRECTORY);
}

// The directory `part` of `dir`, no link followed; with `create` made first
// when it is missing, its parent synced.  -1 with *why as open_directory's.
int open_component(int dir, const char* part, bool create, OutputOutcome* why) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;
  int next = open_at(dir, part, kFlags);
  if (next < 0 && create && OutputErrno == ENOENT) {
    bool made = restarted([&] { return OutputSystem.mkdir_at(dir, part, kNewDirectoryMode); }) == 0;
    if (made || OutputErrno == EEXIST) next = open_at(dir, part, kFlags);  // EEXIST: made meanwhile
    if (next >= 0 && made && restarted([&] { return OutputSystem.fsync(dir); }) != 0) {
      close_fd(next);
      return -1;
    }
  }
  if (next < 0) {
    int reason = OutputErrno;
    struct stat st;
    if (stat_at(dir, part, &st) == 0 && S_ISLNK(st.st_mode)) *why = OutputOutcome::LinkInPath;
    OutputErrno = reason;
  }
  return next;
}

// Opens the directory `name` lies in and copies its last component to `base`
// ("." for a name that ends in '/').  An announced name is walked from the
// output directory a component at a time, no link followed, and with
// `create` its missing directories are made; the user's directory part is
// opened as written (from the output directory when it is relative).
// Returns the directory, or -1 with *why (LinkInPath, or Failed with
// OutputErrno).
int open_directory(const char* name, bool announced, bool create, char* base, OutputOutcome* why) {
  char path[kOutputName];
  std::snprintf(path, sizeof path, "%s", name);
  char* last = std::strrchr(path, '/');
  std::snprintf(base, kOutputName, "%s", last != nullptr ? last + 1 : path);
  if (base[0] == 0) std::snprintf(base, kOutputName, ".");
  *why = OutputOutcome::Failed;
  int dir = open_output_directory();
  if (!announced) {
    if (last == nullptr || dir < 0) return dir;
    *last = 0;
    int in = open_at(dir, last == path ? "/" : path, O_RDONLY | O_DIRECTORY);
    close_fd(dir);
    return in;
  }
  if (last == nullptr || dir < 0) return dir;
  *last = 0;
  for (char* part = path; part != nullptr && dir >= 0;) {
    char* end = std::strchr(part, '/');
    if (end != nullptr) *end = 0;
    if (std::strcmp(part, "..") == 0) {
      // Refused with the name before it gets here; never climbed all the same.
      OutputErrno = EACCES;
      close_fd(dir);
      return -1;
    }
    if (part[0] != 0 && std::strcmp(part, ".") != 0) {
      int next = open_component(dir, part, create, why);
      close_fd(dir);
      dir = next;
    }
    part = end != nullptr ? end + 1 : nullptr;
  }
  return dir;
}

// The existing `Stream.base` opened for writing without following a link,
// after its status said it is a regular file, and checked again once open:
// a FIFO or device put in its place meanwhile is not written (nor waited
// for).  Returns the descriptor, or -1 with *why.
int open_existing(int flags, struct stat* found, OutputOutcome* why) {
  *why = OutputOutcome::Failed;
  if (stat_at(Stream.dir, Stream.base, found) != 0) return -1;
  if (!S_ISREG(found->st_mode)) {
    *why = OutputOutcome::NotRegular;
    return -1;
  }
  int fd = open_at(Stream.dir, Stream.base, flags | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (OutputErrno == ELOOP) *why = OutputOutcome::NotRegular;
    return -1;
  }
  struct stat opened;
  if (fstat_of(fd, &opened) != 0) {
    close_fd(fd);
    return -1;
  }
  if (!S_ISREG(opened.st_mode) || !same_file(opened, *found)) {
    *why = OutputOutcome::NotRegular;
    close_fd(fd);
    return -1;
  }
  *found = opened;
  return fd;
}

// The decimal number at *p, without sign or leading zero, up to `limit`;
// *p is moved past it.  -1 when there is none or it is larger.
long long number_at(const char** p, long long limit) {
  const char* s = *p;
  if (*s < '0' || *s > '9' || (*s == '0' && s[1] >= '0' && s[1] <= '9')) return -1;
  long long value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > limit) return -1;
  }
  *p = s;
  return value;
}

// The process named by `name` when it is a temporary file's name as
// create_temporary makes them, ".gw<pid>-<n>.part"; 0 when it is not.
pid_t temporary_owner(const char* name) {
  if (std::strncmp(name, ".gw", 3) != 0) return 0;
  const char* p = name + 3;
  long long pid = number_at(&p, 0x7fffffff);
  if (pid <= 0 || *p++ != '-') return 0;
  if (number_at(&p, kTemporaryTries - 1) < 0 || std::strcmp(p, ".part") != 0) return 0;
  return static_cast<pid_t>(pid);
}

// The process `pid` runs (this one excepted: it has no temporary file while
// it looks), as far as this system can tell.
bool process_runs(pid_t pid) {
  if (pid == getpid()) return false;
  return OutputSystem.kill(pid, 0) == 0 || errno == EPERM;
}

// A status that shows a temporary file of this user's and nothing else: a
// regular file of one link, owned by this user.
bool own_lone_file(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid(); }

// Removes `name` in `dir` when it is certainly a temporary file that a
// receiver of this user's left behind: its name is one create_temporary
// makes, it is a regular file of one link owned by this user, the process
// its name gives no longer runs here (a pid used again is a running process,
// and the file stays), and no receiver holds its lock (a receiver of another
// machine or pid namespace that writes it does: the same directory may be
// shared).  The file is opened, locked and looked up again by name before it
// goes, so that what is removed is the file that was checked.  true when it
// was removed.
bool remove_if_stale(int dir, const char* name) {
  pid_t owner = temporary_owner(name);
  struct stat named;
  if (owner == 0 || stat_at(dir, name, &named) != 0 || !own_lone_file(named) || process_runs(owner)) return false;
  int fd = open_at(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat opened, again;
  bool stale = fstat_of(fd, &opened) == 0 && own_lone_file(opened) && same_file(opened, named) &&
               OutputSystem.flock(fd, LOCK_EX | LOCK_NB) == 0 && stat_at(dir, name, &again) == 0 &&
               same_file(again, opened) && restarted([&] { return OutputSystem.unlink_at(dir, name, 0); }) == 0;
  close_fd(fd);
  return stale;
}

// Before a temporary file is made in Stream.dir: the stale ones there are
// removed, each with a line that names it (`name` gives the directory).
void remove_stale_temporaries(const char* name) {
  // The listing reads through a descriptor of its own.
  int copy = open_at(Stream.dir, ".", O_RDONLY | O_DIRECTORY);
  if (copy < 0) return;
  DIR* listing = OutputSystem.fdopendir(copy);
  if (listing == nullptr) {
    close_fd(copy);
    return;
  }
  const char* slash = std::strrchr(name, '/');
  int directory = slash != nullptr ? static_cast<int>(slash - name) + 1 : 0;
  for (struct dirent* entry; (entry = OutputSystem.readdir(listing)) != nullptr;) {
    if (!remove_if_stale(Stream.dir, entry->d_name)) continue;
    char removed[kOutputName + kTemporaryName];
    char shown[sizeof removed];
    std::snprintf(removed, sizeof removed, "%.*s%s", directory, name, entry->d_name);
    (void)copy_shown_name(shown, sizeof shown, removed);
    std::fprintf(stderr, "\r\n%s: %s: removed, the temporary file of a receiver that no longer runs\r\n", Progname,
                 shown);
  }
  (void)OutputSystem.closedir(listing);
}

// A temporary file beside Stream.base, created exclusively under a name no
// transfer announces in practice; it takes the old file's permissions, and
// this receiver holds its lock (where the file system has locks) until it
// is closed.
int create_temporary(mode_t permissions) {
  for (int n = 0; n < kTemporaryTries; ++n) {
    std::snprintf(Stream.temporary, sizeof Stream.temporary, ".gw%ld-%d.part", static_cast<long>(getpid()), n);
    int fd = open_at(Stream.dir, Stream.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kTemporaryMode);
    if (fd >= 0) {
      TemporaryRecorded = 1;
      (void)OutputSystem.flock(fd, LOCK_EX | LOCK_NB);
      // The data is what matters: a file left at 0600 is the safer failure.
      (void)OutputSystem.fchmod(fd, permissions & 0777);
      return fd;
    }
    if (OutputErrno != EEXIST) break;
  }
  Stream.temporary[0] = 0;
  return -1;
}

OutputOutcome open_in_directory(const char* name, OutputMode mode, const FileIdentity* expected) {
  if (mode != OutputMode::Resume) {
    Stream.fd = open_at(Stream.dir, Stream.base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kNewFileMode);
    if (Stream.fd >= 0) {
      Stream.created = true;
      return OutputOutcome::Opened;
    }
    if (OutputErrno != EEXIST) return OutputOutcome::Failed;
    if (mode == OutputMode::Create) return OutputOutcome::Exists;
  }
  OutputOutcome why = OutputOutcome::Failed;
  struct stat found;
  int fd = open_existing(mode == OutputMode::Replace ? O_WRONLY : O_WRONLY | O_APPEND, &found, &why);
  if (fd < 0) return why;
  if (mode != OutputMode::Replace && found.st_nlink != 1) {
    // Another name of the file may lie anywhere: what is added here would
    // turn up there.  A replacement is a new file and leaves it alone.
    close_fd(fd);
    return OutputOutcome::Linked;
  }
  switch (mode) {
    case OutputMode::Replace:
      // The open for writing showed the old file may be written; its data
      // stays as it is until the new one is whole.
      close_fd(fd);
      remove_stale_temporaries(name);
      Stream.fd = create_temporary(found.st_mode);
      return Stream.fd >= 0 ? OutputOutcome::Opened : OutputOutcome::Failed;
    case OutputMode::Append:
      Stream.fd = fd;
      Stream.restore = found.st_size;
      RestoreRecorded = 1;
      return OutputOutcome::Opened;
    default:
      if (expected == nullptr || found.st_dev != expected->device || found.st_ino != expected->inode ||
          found.st_size != static_cast<off_t>(expected->size)) {
        close_fd(fd);
        return OutputOutcome::Changed;
      }
      Stream.fd = fd;
      return OutputOutcome::Opened;
  }
}

bool flush_buffer() {
  std::size_t done = 0;
  while (done < Stream.used) {
    ssize_t n = restarted([&] { return OutputSystem.write(Stream.fd, Stream.buffer + done, Stream.used - done); });
    if (n <= 0) {
      if (n == 0) OutputErrno = ENOSPC;  // a regular file that takes nothing is full
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  Stream.used = 0;
  return true;
}

void forget_stream() {
  close_fd(Stream.dir);
  Stream.dir = -1;
  Stream.fd = -1;
  OutputFile = nullptr;
}

// The output given up after `step` failed; OutputErrno still says why.
OutputStep give_up_after(OutputStep step) {
  int reason = OutputErrno;
  (void)abandon_output(false);
  OutputErrno = reason;
  return step;
}

}  // namespace

OutputCalls OutputSystem = kSystemCalls;

void reset_output_calls() { OutputSystem = kSystemCalls; }

NameKind look_up_output(const char* name, bool announced, FileIdentity* identity) {
  char base[kOutputName];
  OutputOutcome why;
  int dir = open_directory(name, announced, false, base, &why);
  if (dir < 0) return NameKind::Missing;  // the open that follows says why
  struct stat st;
  NameKind kind = NameKind::Missing;
  if (stat_at(dir, base, &st) == 0) kind = S_ISREG(st.st_mode) ? NameKind::Regular : NameKind::Other;
  close_fd(dir);
  if (kind == NameKind::Regular && identity != nullptr) {
    *identity = FileIdentity{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size)};
  }
  return kind;
}

OutputOutcome open_output_file(const char* name, bool announced, OutputMode mode, const FileIdentity* expected) {
  (void)abandon_output(false);
  Stream.mode = mode;
  Stream.fd = -1;
  Stream.dir = -1;
  Stream.created = false;
  Stream.temporary[0] = 0;
  Stream.restore = -1;
  Stream.used = 0;
  if (mode == OutputMode::Discard) {
    OutputFile = &Stream;
    return OutputOutcome::Opened;
  }
  OutputOutcome why = OutputOutcome::Failed;
  bool create = announced && CreateDirectories && mode != OutputMode::Resume;
  Stream.dir = open_directory(name, announced, create, Stream.base, &why);
  if (Stream.dir < 0) return why;
  why = open_in_directory(name, mode, expected);
  if (why != OutputOutcome::Opened) {
    forget_stream();  // OutputErrno stays as the failure left it
    return why;
  }
  OutputFile = &Stream;
  return OutputOutcome::Opened;
}

bool write_output(const uint8_t* data, std::size_t size) {
  if (OutputFile == nullptr || Stream.fd < 0) return true;
  while (size > 0) {
    if (Stream.used == sizeof Stream.buffer && !flush_buffer()) return false;
    std::size_t room = sizeof Stream.buffer - Stream.used;
    std::size_t n = size < room ? size : room;
    std::memcpy(Stream.buffer + Stream.used, data, n);
    Stream.used += n;
    data += n;
    size -= n;
  }
  return true;
}

OutputStep finish_output(int64_t mtime, int* time_errno) {
  *time_errno = 0;
  if (OutputFile == nullptr) return OutputStep::None;
  if (Stream.fd < 0) {
    forget_stream();
    return OutputStep::None;
  }
  if (!flush_buffer()) return give_up_after(OutputStep::Write);
  if (mtime != 0) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1].tv_sec = static_cast<time_t>(mtime);
    times[1].tv_nsec = 0;
    if (restarted([&] { return OutputSystem.futimens(Stream.fd, times); }) != 0) *time_errno = OutputErrno;
  }
  if (restarted([&] { return OutputSystem.fsync(Stream.fd); }) != 0) return give_up_after(OutputStep::Sync);
  RestoreRecorded = 0;
  int fd = Stream.fd;
  Stream.fd = -1;
  if (OutputSystem.close(fd) != 0 && errno != EINTR) {
    OutputErrno = errno;
    return give_up_after(OutputStep::Close);
  }
  if (Stream.temporary[0] != 0) {
    if (restarted([&] { return OutputSystem.rename_at(Stream.dir, Stream.temporary, Stream.dir, Stream.base); }) != 0) {
      return give_up_after(OutputStep::Rename);
    }
    TemporaryRecorded = 0;
    Stream.temporary[0] = 0;
  }
  // A name made or replaced here is on disk only once its directory is.
  bool new_name = Stream.created || Stream.mode == OutputMode::Replace;
  if (new_name && restarted([&] { return OutputSystem.fsync(Stream.dir); }) != 0) {
    return give_up_after(OutputStep::Sync);
  }
  forget_stream();
  return OutputStep::None;
}

bool abandon_output(bool remove_new) {
  if (OutputFile == nullptr) return false;
  if (Stream.fd >= 0) {
    if (Stream.restore >= 0) {
      (void)restarted([&] { return OutputSystem.ftruncate(Stream.fd, Stream.restore); });
    } else if (Stream.temporary[0] == 0) {
      (void)flush_buffer();  // a new or resumed file keeps what arrived
    }
    RestoreRecorded = 0;
    close_fd(Stream.fd);
    Stream.fd = -1;
  }
  if (Stream.temporary[0] != 0) {
    TemporaryRecorded = 0;
    (void)restarted([&] { return OutputSystem.unlink_at(Stream.dir, Stream.temporary, 0); });
    Stream.temporary[0] = 0;
  }
  if (remove_new && Stream.created && Stream.dir >= 0) {
    (void)restarted([&] { return OutputSystem.unlink_at(Stream.dir, Stream.base, 0); });
  }
  forget_stream();
  return true;
}

bool output_keeps_partial() {
  if (OutputFile == nullptr) return false;
  return Stream.created || Stream.mode == OutputMode::Resume || Stream.mode == OutputMode::Discard;
}

void abandon_output_from_signal() {
  if (TemporaryRecorded != 0) ::unlinkat(Stream.dir, Stream.temporary, 0);
  // Nothing is left to do when it fails; the fortified C library insists
  // that the result is taken.
  if (RestoreRecorded != 0 && ::ftruncate(Stream.fd, Stream.restore) != 0) return;
}

int open_output_for_reading(const char* name, const FileIdentity& expected) {
  char base[kOutputName];
  OutputOutcome why;
  int dir = open_directory(name, true, false, base, &why);
  if (dir < 0) return -1;
  int fd = open_at(dir, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  close_fd(dir);
  struct stat st;
  if (fd >= 0 &&
      (fstat_of(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != expected.device || st.st_ino != expected.inode)) {
    close_fd(fd);
    fd = -1;
  }
  return fd;
}

long read_output(int fd, uint8_t* data, std::size_t size) {
  return static_cast<long>(restarted([&] { return OutputSystem.read(fd, data, size); }));
}

void close_output_for_reading(int fd) { close_fd(fd); }

bool output_directory_opens() {
  int dir = open_output_directory();
  close_fd(dir);
  return dir >= 0;
}

}  // namespace receiver
