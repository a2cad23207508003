// SPDX-License-Identifier: MIT
// The local receiver: the program gw that the sender starts on its own line
// when the far end of a command the user asked it to send (-c, -i) answers
// with ZRQINIT, that is, when the command started a sender over there.
//
// Principles of operation.  The far end may lie, so what runs here is fixed
// on this side and nothing it sends reaches a command line: the project's
// own gw, the file of that name in the directory of this program's own
// executable (its real path, whatever name or link kw was started under),
// run directly, neither looked up on PATH nor through a command interpreter.
// It gets the line handed over as its standard input and output and the
// arguments "-P - -R": helper mode on this line, and every remote command
// refused, as restricted mode refuses one.  It receives under its usual
// rules for names and existing files, in the current directory.  The
// system calls go through the table LocalReceiverSystem.
#pragma once

#include <cstddef>

namespace sender {

// The calls the local receiver's start is made of (line/shell.h gives the
// system's).  Tests and the fuzz targets swap entries; a call that fails
// sets errno as the system's would.  reset_local_receiver_calls() (also run
// by reset_sender_state) puts the system's own back.
struct LocalReceiverCalls {
  bool (*own_path)(char* path, std::size_t size);          // own_executable_path
  int (*check)(const char* path);                          // check_executable
  int (*run)(const char* path, const char* const argv[]);  // run_executable, the line handed over
};
extern LocalReceiverCalls LocalReceiverSystem;
void reset_local_receiver_calls();

// Runs the local receiver and waits for it.  OK once it ran, whatever its
// outcome (the command's exchange goes on); ERROR, after one line that says
// why, when there is no gw beside this program that this user may run.
[[nodiscard]] int run_local_receiver();

}  // namespace sender
