// SPDX-License-Identifier: MIT
// One way to start a child process, for the tests, the benchmarks and the
// tools (the soak): a program with its argument list, working directory,
// standard descriptors and environment additions, or a function of the
// caller run in the child; then a wait with a time bound, and a kill.
//
// Principles of operation: everything the child needs (argument and
// environment arrays, file names) is built before fork, so the child only
// makes system calls until it execs or its function runs; callers with
// threads (the soak, a test with a relay) may use it.  The child starts
// with an empty signal mask and the interrupt, termination, hang-up and
// broken-pipe signals at their default action, whatever the caller had set,
// so a program sees what a shell would give it.  Header-only and without
// GoogleTest, so that plain programs in tools/ and bench/ include it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace child_process {

// Where one of the child's standard descriptors comes from: a file opened by
// name (created and truncated for 1 and 2), a descriptor of the caller, or,
// when neither is given, /dev/null.  `keep` leaves the caller's descriptor
// as it is (inherited).
struct Stream {
  std::string path;
  int fd = -1;
  bool keep = false;
};

struct Start {
  std::vector<std::string> argv;  // argv[0] is the name the program sees
  std::string path;               // the file executed; empty: argv[0]
  std::string cwd;                // empty: the caller's
  Stream in, out, err;
  std::vector<std::string> env;  // NAME=value, added to (or replacing in) the caller's environment
  bool new_session = true;       // setsid: a signal to the test's group never reaches it
  bool close_others = false;     // no descriptor above 2 survives into the program
  // Run in the child after the descriptors are set, before the directory
  // change: false ends the child with status 77.
  std::function<bool()> prepare;
  // Run in the child instead of a program: its value is the exit status.
  std::function<int()> body;
};

struct Child {
  pid_t pid = -1;
};

struct Ended {
  int status = -1;         // exit status, or 128 + signal number; -1 when it could not be waited for
  bool timed_out = false;  // still running at the bound, so killed
  double cpu_seconds = 0;  // user + system time of the child
};

namespace detail {

inline void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) signal(s, SIG_DFL);
}

// Opens the source of standard descriptor `target` and moves it there;
// false when it cannot be opened.
inline bool set_stream(const Stream& s, int target, const char* path) {
  if (s.keep) return true;
  int fd = s.fd;
  if (fd < 0) {
    int flags = target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    fd = open(path, flags, 0644);
    if (fd < 0) return false;
  }
  if (fd != target && dup2(fd, target) < 0) return false;
  return true;
}

inline std::vector<std::string> environment_with(const std::vector<std::string>& added) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& a : added) {
      std::size_t eq = a.find('=');
      if (eq != std::string::npos && entry.compare(0, eq + 1, a, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), added.begin(), added.end());
  return env;
}

inline int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

inline double cpu_of(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace detail

// Starts the child; pid -1 when fork failed.  A child that cannot set up
// its descriptors ends with 126 (as it does when the directory is missing),
// one whose program cannot be executed with 127.
inline Child start(const Start& how) {
  std::vector<std::string> argv_text = how.argv;
  std::vector<std::string> env_text = detail::environment_with(how.env);
  std::vector<char*> argv, envp;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string path = !how.path.empty() ? how.path : argv_text.empty() ? std::string() : argv_text[0];
  const char* in_path = how.in.path.empty() ? "/dev/null" : how.in.path.c_str();
  const char* out_path = how.out.path.empty() ? "/dev/null" : how.out.path.c_str();
  const char* err_path = how.err.path.empty() ? "/dev/null" : how.err.path.c_str();
  Child child;
  child.pid = fork();
  if (child.pid != 0) return child;
  detail::reset_signals();
  if (!detail::set_stream(how.in, 0, in_path) || !detail::set_stream(how.out, 1, out_path) ||
      !detail::set_stream(how.err, 2, err_path)) {
    _exit(126);
  }
  if (how.close_others) close_range(3, ~0u, 0);
  if (how.new_session) setsid();
  if (how.prepare && !how.prepare()) _exit(77);
  if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
  if (how.body) _exit(how.body());
  execve(path.c_str(), argv.data(), envp.data());
  _exit(127);
}

// The child's end if it has ended (reaped), without waiting; false while it
// runs.
inline bool ended(Child& child, Ended* out) {
  int raw = 0;
  struct rusage usage {};
  pid_t r = wait4(child.pid, &raw, WNOHANG, &usage);
  if (r == 0) return false;
  out->status = r == child.pid ? detail::status_of(raw) : -1;
  out->cpu_seconds = r == child.pid ? detail::cpu_of(usage) : 0;
  child.pid = -1;
  return true;
}

// Sends `sig` to a child that still runs.
inline void signal_child(const Child& child, int sig) {
  if (child.pid > 0) kill(child.pid, sig);
}

// Waits until the child ends or `deadline` passes; then it is killed
// (SIGKILL) and reaped, and `timed_out` says so.
inline Ended wait_until(Child& child, std::chrono::steady_clock::time_point deadline) {
  Ended e;
  if (child.pid <= 0) return e;
  for (;;) {
    if (ended(child, &e)) return e;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child.pid, SIGKILL);
      int raw = 0;
      struct rusage usage {};
      pid_t r = wait4(child.pid, &raw, 0, &usage);
      e.status = r == child.pid ? detail::status_of(raw) : -1;
      e.cpu_seconds = r == child.pid ? detail::cpu_of(usage) : 0;
      e.timed_out = true;
      child.pid = -1;
      return e;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline Ended wait(Child& child, int timeout_ms) {
  return wait_until(child, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms));
}

// Waits without a bound (a benchmark's own runs, which end by themselves).
inline Ended wait(Child& child) {
  Ended e;
  int raw = 0;
  struct rusage usage {};
  pid_t r;
  while ((r = wait4(child.pid, &raw, 0, &usage)) < 0 && errno == EINTR) {
  }
  e.status = r == child.pid ? detail::status_of(raw) : -1;
  e.cpu_seconds = r == child.pid ? detail::cpu_of(usage) : 0;
  child.pid = -1;
  return e;
}

}  // namespace child_process
