// SPDX-License-Identifier: MIT
#include "sender/tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "line/diag.h"
#include "sender/settings.h"

namespace sender {
namespace {

using sender_limits::kTreeDepth;
using sender_limits::kTreePath;
using sender_limits::kWorkingName;

static_assert(kTreePath >= PATH_MAX, "a resolved path fits");

void say(const TreeWalk& walk, const char* what) {
  if (walk.report) std::fprintf(stderr, "\r\n%s: %s: %s\r\n", Progname, shown_name(walk.path).text, what);
}

void say_failure(const TreeWalk& walk, const char* what, int err) {
  if (walk.report) {
    std::fprintf(stderr, "\r\n%s: %s %s: %s\r\n", Progname, what, shown_name(walk.path).text, std::strerror(err));
  }
}

// `resolved`, a path with every link resolved, is the tree or lies in it.
bool inside(const TreeWalk& walk, const char* resolved) {
  std::size_t n = std::strlen(walk.root);
  if (std::strncmp(resolved, walk.root, n) != 0) return false;
  return walk.root[n - 1] == '/' || resolved[n] == '/' || resolved[n] == 0;
}

// What an entry is, as the walk takes it.
enum class Kind { File, Directory, Skipped, Failed };

// A symbolic link at walk->path: a regular file inside the tree is sent
// through it; anything else is not followed.
Kind through_link(const TreeWalk& walk) {
  char resolved[kTreePath];
  struct stat st;
  if (realpath(walk.path, resolved) == nullptr || stat(resolved, &st) != 0) {
    say(walk, "a link that leads nowhere, not followed");
    return Kind::Skipped;
  }
  if (!inside(walk, resolved)) {
    say(walk, "a link that leads out of the tree, not followed");
    return Kind::Skipped;
  }
  if (S_ISDIR(st.st_mode)) {
    say(walk, "a link to a directory, not followed");
    return Kind::Skipped;
  }
  if (!S_ISREG(st.st_mode)) {
    say(walk, "not a regular file, skipped");
    return Kind::Skipped;
  }
  return Kind::File;
}

// The entry `name` of the level being listed, whose path is walk->path.
Kind kind_of(const TreeWalk& walk, const char* name) {
  struct stat st;
  if (fstatat(dirfd(walk.levels[walk.depth]), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    say_failure(walk, "cannot open", errno);
    return Kind::Failed;
  }
  if (S_ISDIR(st.st_mode)) return Kind::Directory;
  if (S_ISREG(st.st_mode)) return Kind::File;
  if (S_ISLNK(st.st_mode)) return through_link(walk);
  say(walk, "not a regular file, skipped");
  return Kind::Skipped;
}

// The directory `name` of the level being listed becomes the next level.
// false, after its line, when it cannot be.
bool enter(TreeWalk* walk, const char* name) {
  if (walk->depth + 1 == kTreeDepth) {
    say(*walk, "directories nested too deep, not sent");
    return false;
  }
  int fd = openat(dirfd(walk->levels[walk->depth]), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    say_failure(*walk, "cannot open", errno);
    if (fd >= 0) close(fd);
    return false;
  }
  ++walk->depth;
  walk->levels[walk->depth] = listing;
  walk->ends[walk->depth] = std::strlen(walk->path);
  return true;
}

// walk->path becomes the path of the entry `name` of the level being
// listed; false, after its line, when that or its announced name is too
// long.
bool name_entry(TreeWalk* walk, const char* name) {
  std::size_t end = walk->ends[walk->depth];
  int n = std::snprintf(walk->path + end, sizeof walk->path - end, "/%s", name);
  bool fits = n > 0 && end + static_cast<std::size_t>(n) < sizeof walk->path &&
              end + static_cast<std::size_t>(n) - walk->announced_at < kWorkingName - 1;
  if (!fits) say(*walk, "name too long, not sent");
  return fits;
}

}  // namespace

bool is_tree(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool tree_open(TreeWalk* walk, const char* name, bool report) {
  walk->depth = -1;
  walk->report = report;
  std::snprintf(walk->path, sizeof walk->path, "%s", name);
  std::size_t length = std::strlen(walk->path);
  while (length > 1 && walk->path[length - 1] == '/') walk->path[--length] = 0;
  // Named by its last component, unless that names no directory of its own.
  const char* last = std::strrchr(walk->path, '/');
  const char* own = last != nullptr ? last + 1 : walk->path;
  bool unnamed = own[0] == 0 || std::strcmp(own, ".") == 0 || std::strcmp(own, "..") == 0;
  walk->announced_at = unnamed ? length + 1 : static_cast<std::size_t>(own - walk->path);
  DIR* listing = realpath(walk->path, walk->root) != nullptr ? opendir(walk->path) : nullptr;
  if (listing == nullptr) {
    say_failure(*walk, "cannot open", errno);
    return false;
  }
  walk->depth = 0;
  walk->levels[0] = listing;
  walk->ends[0] = length;
  return true;
}

TreeEntry tree_next(TreeWalk* walk) {
  while (walk->depth >= 0) {
    struct dirent* entry = readdir(walk->levels[walk->depth]);
    if (entry == nullptr) {
      closedir(walk->levels[walk->depth]);
      --walk->depth;
      continue;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!name_entry(walk, name)) return TreeEntry::Failed;
    switch (kind_of(*walk, name)) {
      case Kind::File: return TreeEntry::File;
      case Kind::Directory:
        if (!enter(walk, name)) return TreeEntry::Failed;
        break;
      case Kind::Skipped: break;
      case Kind::Failed: return TreeEntry::Failed;
    }
  }
  return TreeEntry::End;
}

void tree_close(TreeWalk* walk) {
  for (; walk->depth >= 0; --walk->depth) closedir(walk->levels[walk->depth]);
}

}  // namespace sender
