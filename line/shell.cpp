// SPDX-License-Identifier: MIT
#include "line/shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line/line.h"
#include "line/state.h"

namespace {

// Forks a child that runs the command through the shell while the parent waits. Signal actions are
// saved before the fork, so the child can undo the ignoring before exec and the parent can restore
// all three after the wait. A failed fork takes the same path past the skipped wait.
struct sigaction disposition(void (*handler)(int)) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = handler;
  sigemptyset(&a.sa_mask);
  return a;
}

}  // namespace

int run_executable(const char* path, const char* const argv[], LineForCommand line) {
  flush_output();
  std::fflush(nullptr);
  struct sigaction ignore = disposition(SIG_IGN), fallback = disposition(SIG_DFL);
  struct sigaction saved_int, saved_quit, saved_child;
  sigaction(SIGINT, &ignore, &saved_int);
  sigaction(SIGQUIT, &ignore, &saved_quit);
  sigaction(SIGCHLD, &fallback, &saved_child);
  pid_t child = fork();
  if (child == 0) {
    if (PortHandle >= 0) {
      if (line == LineForCommand::HandedOver) {
        dup2(PortHandle, STDIN_FILENO);
        dup2(PortOutput >= 0 ? PortOutput : PortHandle, STDOUT_FILENO);
      }
      if (PortHandle > STDOUT_FILENO) close(PortHandle);
      if (PortOutput > STDOUT_FILENO && PortOutput != PortHandle) close(PortOutput);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    sigaction(SIGINT, &saved_int, nullptr);
    sigaction(SIGQUIT, &saved_quit, nullptr);
    // execv takes the arguments as char* const[]; it changes none of them.
    execv(path, const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  bool waited = child > 0;
  while (waited && waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) waited = false;
  }
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGQUIT, &saved_quit, nullptr);
  sigaction(SIGCHLD, &saved_child, nullptr);
  if (!waited) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int run_shell_command(const char* text, LineForCommand line) {
  const char* const argv[] = {"sh", "-c", text, nullptr};
  return run_executable("/bin/sh", argv, line);
}

bool own_executable_path(char* path, std::size_t size) {
  // The kernel's link names the file itself, every symbolic link of the
  // name it was started under resolved.
  ssize_t n = readlink("/proc/self/exe", path, size);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) >= size) {
    errno = ENAMETOOLONG;
    return false;
  }
  path[n] = 0;
  return true;
}

int check_executable(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EACCES;
    return -1;
  }
  return access(path, X_OK);
}
