// SPDX-License-Identifier: MIT
#include "sender/local_receiver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "line/diag.h"
#include "line/line.h"
#include "line/shell.h"
#include "sender/limits.h"
#include "sender/settings.h"

namespace sender {
namespace {

using sender_limits::kProgramPath;

constexpr char kReceiverName[] = "gw";
constexpr char kRefuseCommands[] = "-R";

int run_handed_over(const char* path, const char* const argv[]) {
  return run_executable(path, argv, LineForCommand::HandedOver);
}

constexpr LocalReceiverCalls kSystemCalls = {own_executable_path, check_executable, run_handed_over};

void report_missing(const char* path, int reason) {
  char shown[kProgramPath];
  (void)copy_shown_name(shown, sizeof shown, path);
  std::fprintf(stderr, "\r\n%s: cannot start the receiver %s: %s\r\n", Progname, shown, std::strerror(reason));
}

// The receiver's path beside this program's executable, into `path`; false
// (errno) when this program's own path cannot be told or the result does not
// fit.
bool receiver_path(char* path, std::size_t size) {
  if (!LocalReceiverSystem.own_path(path, size)) return false;
  char* slash = std::strrchr(path, '/');
  std::size_t directory = slash != nullptr ? static_cast<std::size_t>(slash - path) + 1 : 0;
  if (directory + sizeof kReceiverName > size) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(path + directory, kReceiverName, sizeof kReceiverName);
  return true;
}

}  // namespace

LocalReceiverCalls LocalReceiverSystem = kSystemCalls;

void reset_local_receiver_calls() { LocalReceiverSystem = kSystemCalls; }

int run_local_receiver() {
  char path[kProgramPath];
  if (!receiver_path(path, sizeof path)) {
    int reason = errno;
    std::fprintf(stderr, "\r\n%s: cannot start the receiver: this program's own file is not known: %s\r\n", Progname,
                 std::strerror(reason));
    return ERROR;
  }
  if (LocalReceiverSystem.check(path) != 0) {
    report_missing(path, errno);
    return ERROR;
  }
  const char* const argv[] = {path, "-P", "-", kRefuseCommands, nullptr};
  (void)LocalReceiverSystem.run(path, argv);
  // What came in while the receiver ran was its to read.
  reset_line_buffers();
  return OK;
}

}  // namespace sender
