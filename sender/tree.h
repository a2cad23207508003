// SPDX-License-Identifier: MIT
// A directory tree sent whole (--recursive): the regular files under it,
// depth first in the order its directories list them, each announced under
// its name relative to the tree's parent ("proj/src/main.c" for the tree
// "/home/u/proj"; relative to the tree itself for "." and "/").
//
// Nothing outside the tree is sent: a symbolic link is followed only when
// it leads to a regular file inside the tree (whose data then goes under the
// link's name); one that leads out of the tree, to a directory or nowhere
// is not followed, and a FIFO, a device or a socket is skipped.  Each of
// these gets a line that says so, and none is a failure.  A directory that
// cannot be read, one nested deeper than kTreeDepth, and a name too long for
// a working name are failures, as a file that cannot be opened is.  The
// walk holds one open directory a level.
#pragma once

#include <dirent.h>

#include <cstddef>

#include "sender/limits.h"

namespace sender {

struct TreeWalk {
  DIR* levels[sender_limits::kTreeDepth];       // the directory open at each level
  std::size_t ends[sender_limits::kTreeDepth];  // where each level's path ends in `path`
  int depth;                                    // the level being listed; -1 once the walk is over
  char path[sender_limits::kTreePath];          // the entry at hand, from the tree as it was named
  std::size_t announced_at;                     // where in `path` its announced name begins
  char root[sender_limits::kTreePath];          // the tree itself, every link resolved
  bool report;                                  // the lines about entries not sent are written
};

// `name` is a directory (a link to one included).
[[nodiscard]] bool is_tree(const char* name);

// Starts the walk of the tree `name`; its lines only with `report` (the
// count before the transfer walks the tree quietly).  false, after a line
// that says why, when it cannot be read.
[[nodiscard]] bool tree_open(TreeWalk* walk, const char* name, bool report);

enum class TreeEntry {
  File,    // a regular file: walk->path opens it, walk->path + walk->announced_at announces it
  Failed,  // an entry that could not be taken (said); the walk goes on
  End,     // every entry was seen; the walk is closed
};
[[nodiscard]] TreeEntry tree_next(TreeWalk* walk);

// Ends the walk early: every directory it holds is closed.
void tree_close(TreeWalk* walk);

}  // namespace sender
