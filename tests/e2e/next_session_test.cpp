// SPDX-License-Identifier: MIT
// A session that ended early leaves the line to the next one: after two
// interrupts on kw, or a receiver that failed, a new gw and kw on the same
// line half a second later transfer at the first try, on a port (stop and
// wait) and streaming (-S).  The line is paced, so that the old session's
// bytes are still on their way when it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/cable.h"
#include "tests/support/run_program.h"
#include "tests/support/wait_for.h"

namespace {

using harness::random_bytes;

const std::string kBin = KWGW_BIN_DIR;

TEST(NextSession, WorksAtOnceAfterOneThatEndedEarly_Slow) {
  struct Case {
    const char* name;
    bool streaming;       // kw -S
    bool receiver_fails;  // a file-size limit at gw; otherwise two interrupts on kw
  } cases[] = {
      {"two interrupts on kw, stop and wait", false, false},
      {"two interrupts on kw, streaming", true, false},
      {"the receiver fails, stop and wait", false, true},
      {"the receiver fails, streaming", true, true},
  };
  const std::string big = random_bytes(600000, 41), next = random_bytes(40000, 42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CableHeld held({"-b", "2000000"});
    const Cable& cable = held.cable;
    const std::string near = make_temp_dir(), far = make_temp_dir();
    write_file(near + "/big.bin", big);
    write_file(near + "/next.bin", next);
    std::vector<std::string> kw_args = {"-P", cable.b};
    if (c.streaming) kw_args.push_back("-S");

    Program gw = start_program_prepared(kBin + "/gw", {"-P", cable.a}, far, {}, "gw", [&c] {
      if (!c.receiver_fails) return true;
      struct rlimit limit = {128 * 1024, 128 * 1024};
      return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    std::vector<std::string> args = kw_args;
    args.push_back("big.bin");
    Program kw = start_program(kBin + "/kw", args, near);
    if (!c.receiver_fails) {
      ASSERT_TRUE(wait_for::file_reaches(far + "/big.bin", 100000, 10000));
      kill(kw.pid, SIGINT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      kill(kw.pid, SIGINT);
    }
    ProgramResult old_kw = wait_program(kw, 20000), old_gw = wait_program(gw, 20000);
    EXPECT_NE(old_kw.status, 0) << old_kw.err;
    EXPECT_EQ(old_gw.status, 128) << old_gw.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto begin = std::chrono::steady_clock::now();
    gw = start_program(kBin + "/gw", {"-P", cable.a, "-y"}, far);
    args = kw_args;
    args.push_back("next.bin");
    ProgramResult new_kw = run_program(kBin + "/kw", args, near, {}, "", 20000);
    ProgramResult new_gw = wait_program(gw, 20000);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(new_kw.status, 0) << new_kw.err;
    EXPECT_EQ(new_gw.status, 0) << new_gw.err;
    EXPECT_EQ(read_file(far + "/next.bin"), next);
    EXPECT_LT(seconds, 8.0) << "a time-out was waited out: not at the first try\n" << new_kw.err << new_gw.err;
  }
}

}  // namespace
