// SPDX-License-Identifier: MIT
#include "line/line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "line/diag.h"
#include "line/port.h"
#include "tests/line/fixture.h"
#include "tests/support/hexdump.h"

namespace {

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

timespec now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

TEST_F(LineTest, CarriesEveryByteValueBothWays) {
  open();
  std::vector<uint8_t> all(256);
  for (int v = 0; v < 256; ++v) all[v] = static_cast<uint8_t>(v);
  for (int v = 0; v < 256; ++v) send_byte(v);
  flush_output();
  EXPECT_TRUE(same_bytes(all, read_bytes(pair_.master, 256, 1000)));

  write_all(pair_.master, all);
  std::vector<uint8_t> got;
  for (int i = 0; i < 256; ++i) {
    int c = read_byte(10);
    ASSERT_NE(c, TIMEOUT) << "after " << i << " bytes";
    got.push_back(static_cast<uint8_t>(c));
  }
  EXPECT_TRUE(same_bytes(all, got));
  EXPECT_EQ(read_byte(0), TIMEOUT);
}

TEST_F(LineTest, ReturnsFFAs255) {
  open();
  const uint8_t ff = 0xff;
  write_all(pair_.master, &ff, 1);
  EXPECT_EQ(read_byte(10), 255);
}

TEST_F(LineTest, TimeOutsInTenths) {
  open();
  // The upper bounds leave room for a loaded machine under a sanitizer and
  // still catch the wrong wait: no wait at all for 0 (a tenth would take at
  // least 0.09 s), and tenths, not seconds, for the others.
  struct Case {
    int tenths;
    double low, high;  // seconds
  } cases[] = {
      {.tenths = 0, .low = 0.0, .high = 0.06},
      {.tenths = 1, .low = 0.09, .high = 0.3},
      {.tenths = -5, .low = 0.09, .high = 0.3},
      {.tenths = 3, .low = 0.29, .high = 0.5},
  };
  for (const Case& c : cases) {
    timespec start = now();
    EXPECT_EQ(read_byte(c.tenths), TIMEOUT) << c.tenths;
    double took = seconds_since(start);
    EXPECT_GE(took, c.low) << c.tenths;
    EXPECT_LE(took, c.high) << c.tenths;
  }
}

TEST_F(LineTest, ByteArrivingMidWaitIsReturnedAtOnce) {
  open();
  std::thread far_end([this] {
    timespec pause = {0, 550 * 1000000L};
    nanosleep(&pause, nullptr);
    const uint8_t a = 'A';
    write_all(pair_.master, &a, 1);
  });
  timespec start = now();
  int c = read_byte(10);
  double took = seconds_since(start);
  far_end.join();
  EXPECT_EQ(c, 'A');
  EXPECT_GE(took, 0.5);
  EXPECT_LE(took, 0.9) << "a byte taken only when the second-long wait ends would take 1 s";
}

// A hung-up line (the far end's master closed) is lost: what the far end
// sent before is still handed out, then every read gives CARRIER_LOST at
// once (a caller that waited again would spin, so no read may wait), and
// writes go nowhere without waiting for a device that takes nothing.
TEST_F(LineTest, HungUpLineIsLostAtOnceOnEveryRead) {
  open();
  write_all(pair_.master, "ab", 2);
  EXPECT_EQ(read_byte(10), 'a');
  ::close(pair_.master);
  pair_.master = -1;
  timespec cpu_start;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_start);
  timespec start = now();
  EXPECT_EQ(read_byte(30), 'b');
  EXPECT_EQ(read_byte(30), CARRIER_LOST);
  EXPECT_TRUE(LineLost);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(read_byte(30), CARRIER_LOST) << "read " << i;
  for (int i = 0; i < 100; ++i) send_byte('x');
  flush_output();
  send_cancel();
  EXPECT_EQ(output_queued(), 0u);
  EXPECT_LT(seconds_since(start), 0.5) << "a lost line's reads and writes wait for nothing";
  timespec cpu_end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_end);
  double cpu = static_cast<double>(cpu_end.tv_sec - cpu_start.tv_sec) +
               static_cast<double>(cpu_end.tv_nsec - cpu_start.tv_nsec) / 1e9;
  EXPECT_LT(cpu, 0.1) << "CPU seconds used by a thousand reads of a lost line";
}

// A quiet line that is still there is not lost: its waits end in TIMEOUT.
TEST_F(LineTest, QuietLineIsNotLost) {
  open();
  EXPECT_EQ(read_byte(0), TIMEOUT);
  EXPECT_EQ(read_byte(1), TIMEOUT);
  EXPECT_FALSE(LineLost);
}

// What the line held before the open is an earlier session's, and goes;
// but a last byte that asks a block sender to start (NAK, 'C', 'G') stays: a
// receiver that was there first waits for the answer.  What comes after the
// open is read as ever.
TEST_F(LineTest, OpenDropsWhatWasPendingButARequestToStart) {
  const std::vector<uint8_t> stale = {'*', '*', 0x18, 'B', '0', '9', 0x18, 0x18, 0x18, 0x08, 'C', 0x11};
  struct Case {
    const char* name;
    std::vector<uint8_t> pending;
    int first;  // the first read after the open
  } cases[] = {
      {"an earlier session's bytes", stale, TIMEOUT},
      {"a long run of them", std::vector<uint8_t>(3000, 'd'), TIMEOUT},
      {"a receiver's 'C' after them", bytes_of(std::string(stale.begin(), stale.end()) + "C"), 'C'},
      {"a NAK", {0x15}, 0x15},
      {"a 'G'", {'G'}, 'G'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(pair_.master, c.pending);
    open();
    EXPECT_EQ(read_byte(2), c.first);
    EXPECT_EQ(read_byte(2), TIMEOUT);
    write_all(pair_.master, bytes_of("after"));
    EXPECT_EQ(read_byte(10), 'a');
    close_line();
  }
}

TEST_F(LineTest, QueuedOutputGoesOutBeforeAWait) {
  open();
  send_byte('x');
  send_byte('y');
  EXPECT_EQ(read_byte(1), TIMEOUT);
  EXPECT_TRUE(same_bytes(bytes_of("xy"), read_bytes(pair_.master, 2, 200)));
  send_byte('z');
  sleep_seconds(0);
  EXPECT_TRUE(same_bytes(bytes_of("z"), read_bytes(pair_.master, 1, 200)));
}

// What came in is handed out a run at a time as well as byte by byte, and
// the count of bytes taken is kept.
TEST_F(LineTest, InputTakenInRuns) {
  open();
  write_all(pair_.master, bytes_of("abcdef"));
  EXPECT_EQ(read_byte(10), 'a');
  const uint8_t* waiting = nullptr;
  ASSERT_EQ(input_waiting(&waiting), 5u);
  EXPECT_TRUE(same_bytes(bytes_of("bcdef"), std::vector<uint8_t>(waiting, waiting + 5)));
  input_consume(3);
  EXPECT_EQ(input_waiting(), 2u);
  EXPECT_EQ(input_taken(), 4u);
  EXPECT_EQ(read_byte(0), 'e');
  input_consume(10);
  EXPECT_EQ(input_waiting(), 0u);
  EXPECT_EQ(input_taken(), 6u);
}

// A look at the next byte hands nothing out and waits no longer than asked.
TEST_F(LineTest, PeekedByteIsStillThereForTheRead) {
  open();
  timespec start = now();
  EXPECT_EQ(peek_byte(50), TIMEOUT);
  double took = seconds_since(start);
  EXPECT_GE(took, 0.04);
  EXPECT_LE(took, 0.3);
  write_all(pair_.master, bytes_of("ab"));
  EXPECT_EQ(peek_byte(1000), 'a');
  EXPECT_EQ(peek_byte(0), 'a');
  EXPECT_EQ(input_taken(), 0u);
  EXPECT_EQ(read_byte(0), 'a');
  EXPECT_EQ(peek_byte(0), 'b');
  EXPECT_EQ(read_byte(0), 'b');
  ::close(pair_.master);
  pair_.master = -1;
  EXPECT_EQ(peek_byte(1000), CARRIER_LOST);
}

// A write that has to wait for the device stops as soon as the far end
// says something, which it takes in; what is not written stays queued, and
// goes out once the device takes it again.
TEST_F(LineTest, WatchedWriteStopsWhenTheFarEndSpeaks) {
  open();
  // The far end reads nothing: the line fills up (a pseudo-terminal moves
  // what it holds on in a second step, which makes room once more).
  uint8_t fill[4096];
  std::memset(fill, 'f', sizeof fill);
  std::size_t filled = 0;
  for (std::size_t round = 1; round != 0;) {
    round = 0;
    for (ssize_t n; (n = ::write(PortOutput, fill, sizeof fill)) > 0;) round += static_cast<std::size_t>(n);
    filled += round;
    timespec settle = {0, 50 * 1000000L};
    nanosleep(&settle, nullptr);
  }
  for (int i = 0; i < 100; ++i) send_byte('q');
  std::thread far_end([this] {
    timespec pause = {0, 100 * 1000000L};
    nanosleep(&pause, nullptr);
    write_all(pair_.master, bytes_of("*"));
  });
  timespec start = now();
  write_output_watching();
  double took = seconds_since(start);
  far_end.join();
  EXPECT_LT(took, 2.0) << "the write ends when the far end speaks, not when the line drains";
  EXPECT_EQ(output_queued(), 100u);
  EXPECT_EQ(input_waiting(), 1u);
  EXPECT_EQ(read_byte(0), '*');
  std::vector<uint8_t> drained = read_bytes(pair_.master, filled, 2000);
  EXPECT_EQ(drained.size(), filled);
  flush_output();
  EXPECT_TRUE(same_bytes(std::vector<uint8_t>(100, 'q'), read_bytes(pair_.master, 100, 1000)));
}

// While the interrupt is routed it is held back outside the waits, and the
// waits let it in: one that came before a wait ends the wait at once, and
// one that comes during a wait ends it then.
TEST_F(LineTest, RoutedInterruptEndsAWaitAtOnce) {
  open();
  route_interrupt([](int) { InterruptPending = 1; });
  raise(SIGINT);
  EXPECT_EQ(InterruptPending, 0) << "held back outside the waits";
  timespec start = now();
  EXPECT_EQ(read_byte(50), TIMEOUT);
  EXPECT_LT(seconds_since(start), 1.0);
  EXPECT_EQ(InterruptPending, 1);
  InterruptPending = 0;
  const pthread_t waiting = pthread_self();
  std::thread far_end([waiting] {
    timespec pause = {0, 200 * 1000000L};
    nanosleep(&pause, nullptr);
    pthread_kill(waiting, SIGINT);
  });
  start = now();
  EXPECT_EQ(read_byte(50), TIMEOUT);
  double took = seconds_since(start);
  far_end.join();
  EXPECT_GE(took, 0.15);
  EXPECT_LT(took, 2.0) << "the interrupt ends the five-second wait";
  EXPECT_EQ(InterruptPending, 1);
  ignore_interrupt();
  InterruptPending = 0;
  raise(SIGINT);
  EXPECT_EQ(InterruptPending, 0) << "ignored again, and let in: nothing held back";
}

TEST_F(LineTest, CancelSequenceIsTenCanThenTenBackspace) {
  open();
  send_cancel();
  std::vector<uint8_t> expected(20, 0x08);
  std::fill_n(expected.begin(), 10, 0x18);
  EXPECT_TRUE(same_bytes(expected, read_bytes(pair_.master, 100, 200)));
}

TEST_F(LineTest, AttentionStringBreakSendsNothing) {
  open();
  const uint8_t empty[] = {0};
  send_attention(empty);
  const uint8_t with_break[] = {'a', 0xDD, 'b', 0};
  send_attention(with_break);
  EXPECT_TRUE(same_bytes(bytes_of("ab"), read_bytes(pair_.master, 100, 200)));
}

TEST_F(LineTest, AttentionStringPausesASecondPerDE_Slow) {
  open();
  const uint8_t text[] = {0xDE, 0xDE, 'x', 'y', 'z', 0};
  timespec start = now();
  std::thread player([&text] { send_attention(text); });
  std::vector<uint8_t> first = read_bytes(pair_.master, 1, 3000);
  double took = seconds_since(start);
  std::vector<uint8_t> rest = read_bytes(pair_.master, 2, 500);
  player.join();
  first.insert(first.end(), rest.begin(), rest.end());
  EXPECT_TRUE(same_bytes(bytes_of("xyz"), first));
  EXPECT_GE(took, 1.95);
  EXPECT_LE(took, 2.5);
}

TEST_F(LineTest, LineIsRawEightBitsAndSettingsComeBackAtClose) {
  struct termios before;
  ASSERT_EQ(tcgetattr(pair_.slave_keep, &before), 0);
  before.c_iflag |= IXON | IXOFF | ICRNL;
  before.c_cflag |= CSTOPB | HUPCL;
  before.c_lflag |= ICANON | ECHO;
  ASSERT_EQ(tcsetattr(pair_.slave_keep, TCSANOW, &before), 0);

  Baudrate = 9600;
  open();
  struct termios during;
  ASSERT_EQ(tcgetattr(pair_.slave_keep, &during), 0);
  EXPECT_EQ(during.c_iflag, 0u);
  EXPECT_EQ(during.c_oflag, 0u);
  EXPECT_EQ(during.c_lflag, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
  int exclusive = -1;
  ASSERT_EQ(ioctl(pair_.slave_keep, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);

  close_line();
  // Left exclusive, the device could not be opened again (but by root)
  // while anything else holds it open.
  ASSERT_EQ(ioctl(pair_.slave_keep, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  struct termios after;
  ASSERT_EQ(tcgetattr(pair_.slave_keep, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(LineTest, AcceptsRatesOutsideTheClassicList) {
  Baudrate = 12345;
  testing::internal::CaptureStdout();
  open();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(PortError.flag, 0);
}

TEST_F(LineTest, SecondOpenOfTheSameDeviceIsRefused) {
  open();
  int second = -1;
  testing::internal::CaptureStdout();
  port_open(&second, pair_.slave_path.c_str(), 2400);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "rc from DosOpen is 11\n");
  EXPECT_EQ(second, -1);
  EXPECT_EQ(PortError.flag, 1);
  EXPECT_STREQ(PortError.message, "COM001 A comms error has occured\n");
}

struct BadDevice {
  const char* name;
  std::string path;
  const char* line;
  int port_number = 0;  // used when `path` is empty
};

TEST(PortOpen, RefusesWhatIsNotAnOpenableTerminal) {
  char dir_template[] = "/tmp/kwgw-port-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string file = dir + "/plain";
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(fd, "keep", 4), 4);
    ::close(fd);
  }
  const BadDevice cases[] = {
      {.name = "missing", .path = dir + "/nothing", .line = "rc from DosOpen is 2\n"},
      {.name = "regular file", .path = file, .line = "rc from DosOpen is 25\n"},
      {.name = "directory", .path = dir, .line = "rc from DosOpen is 21\n"},
      {.name = "name too long", .path = "/" + std::string(5000, 'x'), .line = "rc from DosOpen is 36\n"},
      {.name = "COM0", .path = "", .line = "rc from DosOpen is 2\n"},
      {.name = "lowest COM number", .path = "", .line = "rc from DosOpen is 2\n", .port_number = INT_MIN},
  };
  for (const BadDevice& c : cases) {
    reset_line_state();
    reset_line_buffers();
    if (c.path.empty()) {
      PortNumber = c.port_number;
    } else {
      PortDevice = c.path.c_str();
    }
    int calls = port_configuration_calls();
    testing::internal::CaptureStdout();
    EXPECT_EQ(open_line(), ERROR) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.name;
    EXPECT_EQ(PortHandle, -1) << c.name;
    EXPECT_EQ(port_configuration_calls(), calls) << c.name;
    EXPECT_EQ(PortError.flag, 1) << c.name;
    // Nothing reaches any descriptor: the writes fail on the invalid handle.
    testing::internal::CaptureStdout();
    send_byte('x');
    flush_output();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "rc from DosWrite is 9\n") << c.name;
  }
  std::string kept(4, 0);
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_EQ(read(fd, kept.data(), 4), 4);
  ::close(fd);
  EXPECT_EQ(kept, "keep");
  reset_line_state();
}

TEST(PortError, FirstFailureStaysRecorded) {
  reset_line_state();
  port_report_error("first %d\n", 1);
  port_report_error("second\n");
  EXPECT_EQ(PortError.flag, 1);
  EXPECT_STREQ(PortError.message, "first %d\n");
  EXPECT_STREQ(PortError.text, "first 1\n");
  reset_line_state();
}

}  // namespace
