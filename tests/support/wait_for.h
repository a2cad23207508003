// SPDX-License-Identifier: MIT
// Waits on a condition that shows a program reached a phase, in place of a
// fixed sleep before a signal, a kill or the start of its peer: a file that
// appeared or grew, a text in a file, a signal the program has taken or
// discarded, the program sitting in a wait on its line, a child it started.
// Each polls every few milliseconds up to `timeout_ms` and says whether the
// condition came; the bound is generous, the wait ends as soon as it holds.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace wait_for {

template <typename Condition>
bool until(Condition condition, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline long long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// `path` exists and holds at least `size` bytes.
inline bool file_reaches(const std::string& path, long long size, int timeout_ms) {
  return until([&] { return file_size(path) >= size; }, timeout_ms);
}

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// `text` shows at least `count` times in the file `path`.
inline bool text_in_file(const std::string& path, const std::string& text, int count, int timeout_ms) {
  return until(
      [&] {
        const std::string content = contents(path);
        int found = 0;
        for (std::size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++found;
        return found >= count;
      },
      timeout_ms);
}

// A line "Name:\tvalue" of /proc/<pid>/status; empty when there is none.
inline std::string status_field(pid_t pid, const std::string& name) {
  const std::string status = contents("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) return "";
  const std::size_t from = at + name.size() + 3;
  return status.substr(from, status.find('\n', from) - from);
}

// Whether signal `sig` is pending for the process (for the whole process
// or for its main thread).
inline bool signal_pending(pid_t pid, int sig) {
  for (const char* field : {"ShdPnd", "SigPnd"}) {
    const std::string mask = status_field(pid, field);
    if (mask.empty()) return false;
    const unsigned long long bits = std::stoull(mask, nullptr, 16);
    if (bits & (1ull << (sig - 1))) return true;
  }
  return false;
}

// The signal sent to `pid` is no longer pending: the program has taken it
// (and, with a handler, runs it) or discarded it, being set to ignore it.
inline bool signal_settled(pid_t pid, int sig, int timeout_ms) {
  return until([&] { return !signal_pending(pid, sig); }, timeout_ms);
}

// The program's main thread sits in poll or ppoll: the line layer's wait for
// a byte (the only place it polls while nothing is queued to go out).
inline bool waits_on_line(pid_t pid, int timeout_ms) {
  return until(
      [&] {
        const std::string call = contents("/proc/" + std::to_string(pid) + "/syscall");
        const std::string number = call.substr(0, call.find(' '));
#ifdef SYS_poll
        if (number == std::to_string(SYS_poll)) return true;
#endif
        return number == std::to_string(SYS_ppoll);
      },
      timeout_ms);
}

// The program has started a child process (a command it runs).
inline bool has_child(pid_t pid, int timeout_ms) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  return until([&] { return !contents(path).empty(); }, timeout_ms);
}

// No process of session `sid` is left but zombies (one whose parent has
// gone may wait a while to be reaped, and has ended all the same).
inline bool session_ended(pid_t sid, int timeout_ms) {
  auto alive = [sid] {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(proc)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      std::string stat = contents(std::string("/proc/") + entry->d_name + "/stat");
      // pid (comm) state ppid pgrp session ...: the name may hold spaces.
      std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      char state = 0;
      long ppid = 0, pgrp = 0, session = 0;
      rest >> state >> ppid >> pgrp >> session;
      if (session == sid && state != 'Z') found = true;
    }
    closedir(proc);
    return found;
  };
  return until([&] { return !alive(); }, timeout_ms);
}

}  // namespace wait_for
