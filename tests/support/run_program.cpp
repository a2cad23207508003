// SPDX-License-Identifier: MIT
#include "tests/support/run_program.h"

#include "tools/child_process.h"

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

// Starts programs with their output sent to files, waits for them and hands the output back as
// strings, next to small helpers for files, directories and PATH. Each start goes through
// start_program_prepared(), and run_program() is a start followed by wait_program(). The Program
// in between carries only the pid and the two output paths, so those files must stay in place
// until wait_program() has read them.
Program start_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& env, const std::string& argv0) {
  return start_program_prepared(path, args, cwd, env, argv0, {});
}

Program start_program_prepared(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& env, const std::string& argv0,
                               const std::function<bool()>& prepare) {
  // Counts the starts in this process. Should make_temp_dir() fall back to plain /tmp, the number
  // still keeps the output files of two starts apart: run0.out, run1.out.
  static int counter = 0;
  Program program;
  std::string base = make_temp_dir() + "/run" + std::to_string(counter++);
  program.out_path = base + ".out";
  program.err_path = base + ".err";
  child_process::Start how;
  // Only the name in argv[0] changes with `argv0`; the file executed stays `path`.
  how.argv.push_back(argv0.empty() ? path : argv0);
  how.argv.insert(how.argv.end(), args.begin(), args.end());
  how.path = path;
  how.cwd = cwd;
  how.out.path = program.out_path;
  how.err.path = program.err_path;
  how.env = env;
  how.prepare = prepare;
  program.pid = child_process::start(how).pid;
  return program;
}

ProgramResult wait_program(Program& program, int timeout_ms) {
  child_process::Child child{program.pid};
  child_process::Ended ended = child_process::wait(child, timeout_ms);
  ProgramResult result;
  result.status = ended.status;
  result.timed_out = ended.timed_out;
  // Read after the wait, when the program has ended or its time was up, so a timed-out run still
  // returns what it had written.
  result.out = read_file(program.out_path);
  result.err = read_file(program.err_path);
  return result;
}

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                          const std::vector<std::string>& env, const std::string& argv0, int timeout_ms) {
  Program program = start_program(path, args, cwd, env, argv0);
  return wait_program(program, timeout_ms);
}

std::string find_on_path(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // For "/usr/bin:/bin" the entries start at 0 and 9; the step past the end then gives 14, beyond
  // the size of 13, and the loop stops.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    // An empty entry (end == at) is skipped; otherwise it would turn into "/" + name.
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

std::string make_temp_dir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kwgw-test-XXXXXX";
  // mkdtemp() writes the chosen name over the X's, so it needs a writable buffer with its own
  // terminating NUL.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (mkdtemp(buf.data()) == nullptr) return "/tmp";
  return buf.data();
}

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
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
  // Blocks until some process has the FIFO open for reading, so the reader must be started first
  // or run in parallel.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  for (std::size_t at = 0; at < data.size();) {
    // A write may take only part of the data; `at` moves on by what went out, and the next write
    // sends the remainder.
    ssize_t n = write(fd, data.data() + at, data.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  close(fd);
}
