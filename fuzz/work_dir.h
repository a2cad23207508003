// SPDX-License-Identifier: MIT
// A working directory of its own for a fuzz target that makes files: an
// empty directory "work" inside a dedicated parent that holds nothing else,
// made once per process under the system's temporary directory and entered
// with chdir.  After every run the target removes what the run left in it
// and checks that nothing appeared beside it.
#pragma once

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"

namespace work_dir {

inline std::string Parent;  // absolute
inline std::string Work;    // absolute: Parent + "/work"

inline int remove_entry(const char* path, const struct stat*, int, struct FTW* ftw) {
  if (ftw->level == 0) return 0;  // the directory itself stays
  return std::remove(path) == 0 ? 0 : -1;
}

// Removes everything inside `dir`, links themselves and never what they
// point to.
inline void clear(const std::string& dir) { (void)nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }
inline void clear() { clear(Work); }

inline void remove_all() {
  if (Parent.empty()) return;
  if (chdir("/") != 0) return;
  clear(Parent);
  (void)rmdir(Parent.c_str());
}

// The fuzzer reads its corpus and writes what it finds after this process
// has left the directory it was started in: relative paths on its command
// line are made absolute, and a crash is written where it was started
// unless -artifact_prefix says otherwise.
inline void absolute_arguments(int* argc, char*** argv) {
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  char* here = getcwd(nullptr, 0);
  FUZZ_CHECK(here != nullptr);
  const std::string cwd = here;
  std::free(here);
  bool prefix_given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      const std::size_t n = std::strlen(flag);
      if (arg.compare(0, n, flag) == 0) {
        prefix_given = true;
        if (arg.size() > n && arg[n] != '/') arg = flag + cwd + "/" + arg.substr(n);
      }
    }
    if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') arg = cwd + "/" + arg;
    texts.push_back(arg);
  }
  if (!prefix_given) texts.push_back("-artifact_prefix=" + cwd + "/");
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(texts.size());
  *argv = pointers.data();
}

// Makes the directories and enters "work"; both go at exit.  Called from
// LLVMFuzzerInitialize with its arguments.
inline void enter(int* argc, char*** argv) {
  absolute_arguments(argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kwgw-fuzz-XXXXXX";
  FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
  char* real = realpath(pattern.c_str(), nullptr);
  FUZZ_CHECK(real != nullptr);
  Parent = real;
  std::free(real);
  Work = Parent + "/work";
  FUZZ_CHECK(mkdir(Work.c_str(), 0700) == 0);
  FUZZ_CHECK(chdir(Work.c_str()) == 0);
  std::atexit(remove_all);
}

// The parent holds "work" and nothing else, and "work" is still the
// directory entered (not replaced by a link).
inline bool parent_untouched() {
  DIR* dir = opendir(Parent.c_str());
  if (dir == nullptr) return false;
  int others = 0;
  bool work_seen = false;
  while (const struct dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (std::strcmp(entry->d_name, "work") == 0) {
      work_seen = true;
    } else {
      ++others;
    }
  }
  closedir(dir);
  struct stat st;
  return work_seen && others == 0 && lstat(Work.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name the receiver may write under: relative, without a ".." component,
// not empty.
inline bool relative_inside(const char* name) {
  if (name[0] == 0 || name[0] == '/') return false;
  for (const char* part = name; *part != 0;) {
    const char* end = std::strchr(part, '/');
    std::size_t length = end != nullptr ? static_cast<std::size_t>(end - part) : std::strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (end == nullptr) break;
    part = end + 1;
  }
  return true;
}

// An existing file `name` (relative to the working directory) lies below it.
inline bool resolves_inside(const char* name) {
  char* real = realpath(name, nullptr);
  if (real == nullptr) return false;
  bool inside = std::strncmp(real, Work.c_str(), Work.size()) == 0 && real[Work.size()] == '/';
  std::free(real);
  return inside;
}

}  // namespace work_dir
