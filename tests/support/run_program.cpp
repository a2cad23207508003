// SPDX-License-Identifier: MIT
#include "tests/support/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

Program start_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env, const std::string& argv0) {
  return start_program_prepared(path, args, cwd, env, argv0, {});
}

Program start_program_prepared(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& env, const std::string& argv0,
                               const std::function<bool()>& prepare) {
  static int counter = 0;
  Program program;
  std::string base = make_temp_dir() + "/run" + std::to_string(counter++);
  program.out_path = base + ".out";
  program.err_path = base + ".err";
  std::vector<std::string> argv_text;
  argv_text.push_back(argv0.empty() ? path : argv0);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  program.pid = fork();
  if (program.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(program.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(program.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setsid();
    if (prepare && !prepare()) _exit(77);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  return program;
}

ProgramResult wait_program(Program& program, int timeout_ms) {
  ProgramResult result;
  int status = 0;
  for (int waited = 0;; waited += 5) {
    pid_t r = waitpid(program.pid, &status, WNOHANG);
    if (r == program.pid) break;
    if (waited >= timeout_ms) {
      kill(program.pid, SIGKILL);
      waitpid(program.pid, &status, 0);
      result.timed_out = true;
      break;
    }
    struct timespec ts = {0, 5 * 1000000L};
    nanosleep(&ts, nullptr);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(program.out_path);
  result.err = read_file(program.err_path);
  return result;
}

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, const std::string& argv0, int timeout_ms) {
  Program program = start_program(path, args, cwd, env, argv0);
  return wait_program(program, timeout_ms);
}

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kwgw-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "/tmp";
  return buf.data();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::set<std::string> list_directory(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.insert(n);
  }
  closedir(d);
  return names;
}

void feed_fifo(const std::string& path, const std::string& data) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (std::size_t at = 0; at < data.size();) {
    ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  close(fd);
}
