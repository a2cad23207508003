// SPDX-License-Identifier: MIT
// The sender's ZMODEM session fed an arbitrary receiver: get_receiver_init,
// then offer_file for a small file (and end_session after it), or in
// command mode send_command.
//   byte 0: bit 0 WantCrc32 off (-o), 1 EscapeControls (-e), 2 CommandMode,
//           3 CommandAckFlag (-i), 4 a transmit window (-w), 5 1024-byte
//           blocks asked for (-k), bits 6-7 ConvOption; in command mode
//           bit 6 sends the notice that no file opened in place of the
//           user's command, bit 7 leaves no gw beside the sender
//   byte 1: bits 0-2 ManageOption, 3 SkipIfAbsent, 4-5 the bit rate, 6-7 the
//           subpacket limit (-L)
//   bytes 2-3: the file's size (0..4096), least significant byte first
//   byte 4: the window, in 64-byte steps from 256
//   the rest: what the receiver sends
// The session returns a documented result and closes the file on every way
// out but an error; everything it writes parses as well-formed frames with
// good CRCs, each data subpacket holds the file's bytes at its position,
// and the offer and the command go out as they were given.  The local
// receiver a command may ask for is never started: its start is stubbed
// (and fork refused, no_commands.cpp); it is asked for only for the user's
// command, only with a gw beside the sender, always as "<dir>/gw -P - -R",
// and a missing gw fails the command.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/no_commands.h"
#include "fuzz/sender_frames.h"
#include "fuzz/sender_input.h"
#include "sender/batch_state.h"
#include "sender/file_info.h"
#include "sender/input_file.h"
#include "sender/limits.h"
#include "sender/local_receiver.h"
#include "sender/settings.h"
#include "sender/zcommand.h"
#include "sender/zsession.h"
#include "tests/sender/zmodem_wire.h"
#include "tests/support/script_port.h"

namespace {

constexpr std::size_t kHeader = 5;
constexpr std::size_t kLargestFile = 4096;
const char kCommand[] = "echo fuzz";

struct sigaction FuzzerInterrupt;

// The local receiver's start, stubbed: where the sender lies, whether a gw
// lies beside it, and what would have run.
constexpr char kOwnPath[] = "/fuzz/bin/kw";
constexpr char kReceiverPath[] = "/fuzz/bin/gw";
bool ReceiverBeside = true;
int Checks = 0;  // a gw beside the sender looked for
int Runs = 0;    // and run

bool stub_own_path(char* path, std::size_t size) {
  FUZZ_CHECK(size > sizeof kOwnPath);
  std::memcpy(path, kOwnPath, sizeof kOwnPath);
  return true;
}

int stub_check(const char* path) {
  FUZZ_CHECK(std::strcmp(path, kReceiverPath) == 0);
  ++Checks;
  if (ReceiverBeside) return 0;
  errno = ENOENT;
  return -1;
}

int stub_run(const char* path, const char* const argv[]) {
  FUZZ_CHECK(ReceiverBeside);
  FUZZ_CHECK(std::strcmp(path, kReceiverPath) == 0);
  const char* const expected[] = {kReceiverPath, "-P", "-", "-R"};
  for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(argv[i] != nullptr && std::strcmp(argv[i], expected[i]) == 0);
  FUZZ_CHECK(argv[4] == nullptr);
  ++Runs;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quiet_messages();
  // The session ignores the interrupt signal, or routes it to its own
  // handler; the fuzzer's is put back after each run.
  sigaction(SIGINT, nullptr, &FuzzerInterrupt);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kHeader) return 0;
  const uint8_t a = data[0];
  const uint8_t b = data[1];
  const std::size_t file_size = (data[2] | data[3] << 8) % (kLargestFile + 1);
  const uint8_t* line = data + kHeader;
  const std::size_t n = size - kHeader;

  fresh_state();
  sender::reset_sender_state();
  ReadTimeout = 1;
  if (a & 1) sender::WantCrc32 = 0;
  EscapeControls = (a >> 1) & 1;
  sender::CommandMode = (a >> 2) & 1;
  sender::CommandAckFlag = (a >> 3) & 1 ? ZCACK1 : 0;
  if ((a >> 4) & 1) {
    sender::Txwindow = (data[4] + 4u) * 64u;
    sender::Txwspac = static_cast<int>(sender::Txwindow / 4);
  }
  if ((a >> 5) & 1) sender::blklen = kLongBlock;
  sender::ConvOption = a >> 6;
  static const int kManage[8] = {0, ZMNEWL, ZMAPND, ZMCLOB, ZMNEW, ZMPROT, 0, 0};
  sender::ManageOption = kManage[b & 7];
  sender::SkipIfAbsent = (b >> 3) & 1;
  static const uint32_t kRates[4] = {300, 1200, 2400, 115200};
  Baudrate = kRates[(b >> 4) & 3];
  static const int kLimits[4] = {0, 24, 100, 512};
  sender::SubpacketLimit = kLimits[b >> 6];

  const bool notice = sender::CommandMode && (a >> 6) & 1;
  ReceiverBeside = !(sender::CommandMode && (a >> 7) & 1);
  Checks = Runs = 0;
  sender::LocalReceiverSystem = {stub_own_path, stub_check, stub_run};
  const int forks = fork_calls();

  const std::vector<uint8_t> file = file_bytes(file_size);
  open_input(file);
  sender::FilesRemaining = 1;
  sender::BytesRemaining = static_cast<int32_t>(file_size);
  clear_port_output();
  set_port_script(line, n, n);

  zwire::Bytes offer;
  int result = sender::get_receiver_init();
  FUZZ_CHECK(result == OK || result == ERROR);
  if (result == OK && sender::CommandMode != 0) {
    const sender::CommandOrigin origin = notice ? sender::CommandOrigin::Notice : sender::CommandOrigin::User;
    result = sender::send_command(kCommand, sizeof kCommand, origin);
    FUZZ_CHECK(result == OK || result == ERROR);
    // Only the user's command looks for the receiver; each look runs it, but
    // where there is none, and then the command fails at once.
    if (notice) FUZZ_CHECK(Checks == 0);
    if (ReceiverBeside) FUZZ_CHECK(Runs == Checks);
    if (!ReceiverBeside) FUZZ_CHECK(Runs == 0 && Checks <= 1 && (Checks == 0 || result == ERROR));
  } else if (result == OK) {
    char working[sender_limits::kWorkingName] = "fuzz.bin";
    sender::FileStatus status{.size = file_size,
                              .mtime = 0,
                              .mtime_nanos = 0,
                              .mode = 0100644,
                              .directory = false,
                              .regular = true,
                              .device = 0,
                              .inode = 0};
    const std::size_t length = sender::build_file_info(working, &status, false);
    offer.assign(sender::TxBuffer, sender::TxBuffer + length);
    result = sender::offer_file(sender::TxBuffer, length);
    FUZZ_CHECK(result == OK || result == ZSKIP || result == ERROR);
    if (result != ERROR) {
      FUZZ_CHECK(sender::InputFile == nullptr);
      sender::end_session();
    }
  }
  sender::close_input();
  sigaction(SIGINT, &FuzzerInterrupt, nullptr);
  FUZZ_CHECK(fork_calls() == forks);
  if (!sender::CommandMode) FUZZ_CHECK(Checks == 0);

  flush_output();
  std::size_t out_size;
  bool overflow;
  const uint8_t* out = port_output(&out_size, &overflow);
  if (std::getenv("KWGW_FUZZ_SHOW_OUTPUT") != nullptr) {
    for (std::size_t i = 0; i < out_size; ++i) std::fprintf(FuzzReport, "%02x%c", out[i], i % 32 == 31 ? '\n' : ' ');
    std::fprintf(FuzzReport, "\n");
  }
  const zwire::Bytes command(kCommand, kCommand + sizeof kCommand);
  if (!overflow) (void)sender_frames::check(zwire::Bytes(out, out + out_size), file, offer, &command);
  return 0;
}
