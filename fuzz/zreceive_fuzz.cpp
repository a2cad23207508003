// SPDX-License-Identifier: MIT
// The receiver's ZMODEM session fed an arbitrary sender: zmodem_handshake,
// then receive_files when a file was offered, in a working directory of its
// own.
//   byte 0: bit 0 DiscardOutput, 1 RestrictedShell, 2 OverwriteFiles, 3
//           EscapeControls, 4 ForceAscii, 5 ForceBinary, 6 ZmodemSeen, 7 a
//           file "f" of ten bytes exists (to be resumed, or refused)
//   byte 1: bits 0-1 LocalManagement (none, ZMAPND, ZMPROT, none); bits 2-7
//           the chunk size less one (63: the whole input in one read)
//   the rest: what the sender sends
// The session returns a documented result, writes nothing outside its
// directory and only regular files inside it (none under -D), keeps an
// existing file's bytes without leave to replace them, answers only with
// hex headers of a receiver's kinds, the XON after a ZACK, attention
// strings and the cancel sequence, and never runs a command in restricted
// mode.  No command ever runs at all: no_commands.cpp refuses every child.
#include <ftw.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/frame.h"
#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/no_commands.h"
#include "fuzz/receiver_answers.h"
#include "fuzz/work_dir.h"
#include "receiver/blocks.h"
#include "receiver/files.h"
#include "receiver/handshake.h"
#include "receiver/limits.h"
#include "receiver/output_file.h"
#include "receiver/settings.h"
#include "receiver/zreceive.h"
#include "tests/support/script_port.h"

namespace {

const char kPlanted[] = "0123456789";
constexpr std::size_t kPlantedSize = sizeof kPlanted - 1;

// The files are real, but a sync per run would make the fuzzer wait on the
// disk: the output layer's syncs succeed without one.
int no_sync(int) { return 0; }

int Entries = 0;
bool OnlyRegularFiles = true;

int look_at(const char*, const struct stat* st, int, struct FTW* ftw) {
  if (ftw->level == 0) return 0;
  ++Entries;
  if (!S_ISREG(st->st_mode)) OnlyRegularFiles = false;
  return 0;
}

bool planted_kept() {
  std::FILE* f = std::fopen("f", "rb");
  if (f == nullptr) return false;
  char head[kPlantedSize];
  bool kept = std::fread(head, 1, kPlantedSize, f) == kPlantedSize && std::memcmp(head, kPlanted, kPlantedSize) == 0;
  std::fclose(f);
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiet_messages();
  work_dir::enter(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const uint8_t* line = data + 2;
  const std::size_t n = size - 2;
  const std::size_t chunk = (data[1] >> 2) == 63 ? n : (data[1] >> 2) + 1u;

  fresh_state();
  receiver::reset_receiver_state();
  receiver::OutputSystem.fsync = no_sync;
  ReadTimeout = 1;
  receiver::DiscardOutput = flags & 1;
  receiver::RestrictedShell = (flags >> 1) & 1;
  receiver::OverwriteFiles = (flags >> 2) & 1;
  EscapeControls = (flags >> 3) & 1;
  receiver::ForceAscii = (flags >> 4) & 1;
  receiver::ForceBinary = (flags >> 5) & 1;
  ZmodemSeen = (flags >> 6) & 1;
  const bool plant = (flags >> 7) & 1;
  static const int kLocal[4] = {0, ZMAPND, ZMPROT, 0};
  receiver::LocalManagement = kLocal[data[1] & 3];
  receiver::reset_file_state();
  if (plant) {
    std::FILE* f = std::fopen("f", "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(kPlanted, 1, kPlantedSize, f) == kPlantedSize);
    FUZZ_CHECK(std::fclose(f) == 0);
  }
  clear_port_output();
  set_port_script(line, n, chunk);
  const int forks_before = fork_calls();

  const int handshake = receiver::zmodem_handshake();
  FUZZ_CHECK(handshake == ZFILE || handshake == ZCOMPL || handshake == NO_ZMODEM || handshake == ERROR);
  if (handshake == ZFILE) {
    const int result = receiver::receive_files();
    FUZZ_CHECK(result == OK || result == ERROR || result == REFUSED);
    if (result == REFUSED) FUZZ_CHECK(receiver::RestrictedShell != 0);
  }
  if (receiver::RestrictedShell != 0) FUZZ_CHECK(fork_calls() == forks_before);
  (void)receiver::close_abandoned_output();

  flush_output();
  std::size_t out_size;
  bool overflow;
  const uint8_t* out = port_output(&out_size, &overflow);
  std::vector<receiver_answers::Answer> answers;
  if (!overflow) FUZZ_CHECK(receiver_answers::well_formed(out, out_size, &answers));

  Entries = 0;
  OnlyRegularFiles = true;
  (void)nftw(".", look_at, 16, FTW_PHYS);
  FUZZ_CHECK(OnlyRegularFiles);
  if (receiver::DiscardOutput != 0) FUZZ_CHECK(Entries == (plant ? 1 : 0));
  // Only -y replaces a file when the local choice stands in for the sender's.
  const bool may_replace = receiver::OverwriteFiles != 0 || receiver::LocalManagement == 0;
  if (plant && (!may_replace || receiver::RestrictedShell != 0)) FUZZ_CHECK(planted_kept());
  FUZZ_CHECK(work_dir::parent_untouched());
  work_dir::clear();
  return 0;
}
