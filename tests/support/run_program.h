// SPDX-License-Identifier: MIT
// Runs a built program as a child process, as a user would: its own working
// directory, environment additions, standard input from /dev/null, standard
// output and error captured.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

struct Program {
  pid_t pid = -1;
  std::string out_path, err_path;
};

struct ProgramResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out, err;
  bool timed_out = false;
};

// `argv0` is the name the program sees; `path` the file executed.
Program start_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = ".",
                      const std::vector<std::string>& env = {}, const std::string& argv0 = "");
// The same, with `prepare` run in the child just before it enters `cwd` (a
// new mount namespace, a resource limit); when it returns false the child
// ends with status 77 instead of running the program.
Program start_program_prepared(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                               const std::vector<std::string>& env, const std::string& argv0,
                               const std::function<bool()>& prepare);
// Waits at most `timeout_ms`; a program still running is killed.
ProgramResult wait_program(Program& program, int timeout_ms);
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = ".",
                          const std::vector<std::string>& env = {}, const std::string& argv0 = "",
                          int timeout_ms = 20000);

// The program `name` as found on PATH, or "" when it is not installed.
std::string find_on_path(const std::string& name);
// A fresh empty directory under the system's temporary directory.
std::string make_temp_dir();
std::string read_file(const std::string& path);
// Opens the FIFO `path` for writing (waiting for a reader), writes `data`
// and closes it.  The descriptor is not inherited by programs started
// meanwhile, so the reader sees the end when this returns.
void feed_fifo(const std::string& path, const std::string& data);
// The names in `dir`, without "." and ".."; empty when it cannot be read.
std::set<std::string> list_directory(const std::string& dir);
void write_file(const std::string& path, const std::string& content);
