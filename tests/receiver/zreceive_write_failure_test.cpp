// SPDX-License-Identifier: MIT
// A ZMODEM file whose writes fail: the receiver runs in a child process
// whose file size limit the data outgrows, against a sender played on a
// pseudo-terminal.  The file fails at the first failed write, or at the
// close when the data never left the output buffer; nothing more is
// acknowledged.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "receiver/zreceive.h"
#include "tests/receiver/zmodem_fixture.h"
#include "tests/support/hexdump.h"
#include "tools/child_process.h"

using namespace zwire;

namespace {

class WriteFailure : public ZmodemReceiver {
 protected:
  // Runs one file in a child process limited to files of `limit` bytes while
  // the script goes on the line.  Returns the child's exit status: 0 for
  // ZEOF, 1 for ZSKIP, 2 for ERROR, 3 otherwise; its standard error is in
  // messages_, what it sent in out_.
  int run_limited(const Bytes& script, rlim_t limit) {
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    child_process::Start how;
    how.in.keep = how.out.keep = true;
    how.err.fd = err[1];
    how.new_session = false;
    how.body = [limit] {
      struct rlimit size;
      getrlimit(RLIMIT_FSIZE, &size);
      size.rlim_cur = limit;
      setrlimit(RLIMIT_FSIZE, &size);
      signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails with EFBIG
      int r = one_file();
      flush_output();
      return r == ZEOF ? 0 : r == ZSKIP ? 1 : r == ERROR ? 2 : 3;
    };
    child_process::Child child = child_process::start(how);
    close(err[1]);
    play(script);
    child_process::Ended ended = child_process::wait(child, 10000);
    if (ended.timed_out) ADD_FAILURE() << "the receiver did not end";
    char buf[4096];
    ssize_t n = read(err[0], buf, sizeof buf);
    messages_.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    close(err[0]);
    out_ = read_until_quiet(pair_.master, 20);
    return ended.timed_out ? -1 : ended.status;
  }
  std::string messages_;
};

// Ten 1024-byte subpackets, each ended by ZCRCW, into a limit of 1500 bytes:
// the output buffer takes the first ones; the write that meets the limit
// fails the file.  That subpacket's ZACK went before it was written (the
// sender need not wait for the write), no later one is acknowledged, and the
// file is never reported complete.  (The script stays within what a pseudo-terminal holds
// unread once the receiver has gone.)
TEST_F(WriteFailure, FailedWriteEndsTheFileAtOnce) {
  constexpr uint32_t kCount = 10;
  Bytes script = sender_.offer("wf", "10240 0 0");
  for (uint32_t i = 0; i < kCount; ++i) {
    script = script + sender_.data(i * 1024, {{data_bytes(1024, static_cast<uint8_t>(i)), kEndW}});
  }
  script = script + sender_.eof(kCount * 1024);
  EXPECT_EQ(run_limited(script, 1500), 2);
  EXPECT_NE(messages_.find("\r\ngw: writing wf failed\r\n"), std::string::npos) << messages_;
  Bytes expected = zrinit() + rpos(0);
  uint32_t acknowledged = 0;
  while (expected.size() < out_.size() && acknowledged < kCount * 1024) {
    acknowledged += 1024;
    expected = expected + ack_w(acknowledged);
  }
  EXPECT_TRUE(same_bytes(expected, out_));
  EXPECT_LT(acknowledged, kCount * 1024) << "nothing after the failed write is acknowledged";
  EXPECT_LE(file("wf").size(), 1500u);
}

// Data that stays in the output buffer until the close: the close fails,
// and with it the file, after the last ZACK.
TEST_F(WriteFailure, FailedCloseEndsTheFile) {
  Bytes script = sender_.offer("wc", "100 0 0") + sender_.data(0, {{data_bytes(100, 1), kEndW}}) + sender_.eof(100);
  EXPECT_EQ(run_limited(script, 50), 2);
  EXPECT_NE(messages_.find("file close ERROR\n"), std::string::npos) << messages_;
  EXPECT_TRUE(same_bytes(zrinit() + rpos(0) + ack_w(100), out_));
  EXPECT_LE(file("wc").size(), 50u);
}

}  // namespace
