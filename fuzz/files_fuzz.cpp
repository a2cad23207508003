// SPDX-License-Identifier: MIT
// process_file_info over arbitrary file information, in a working directory
// of its own.
//   byte 0: bit 0 ForceAscii, 1 ForceBinary, 2 OverwriteFiles, 3 RestrictedShell,
//           4 ZmodemSeen, 5 may_resume, 6 DiscardOutput, 7 LowerCaseNames off
//   byte 1: ConversionOption (ZF0 of the offer), byte 2: ManagementOption (ZF1)
//   byte 3: bits 0-1 LocalManagement (none, ZMAPND, ZMPROT, none); bit 2 a
//           file "a" exists, bit 3 a directory "d" holding a file "a" exists
//   the rest: the block, at most 1024 bytes, in a heap buffer of exactly its
//           length, so that a read beyond what the caller gave is caught
// Whatever the block says: an accepted name lies inside the working
// directory, nothing appears beside it, an existing file is never cut
// short without leave to replace it, and the output can be written and
// closed.  Everything the run made is removed after it.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/work_dir.h"
#include "receiver/files.h"
#include "receiver/limits.h"
#include "receiver/settings.h"
#include "tests/support/script_port.h"

namespace {

const char kPlanted[] = "0123456789";
constexpr std::size_t kPlantedSize = sizeof kPlanted - 1;

void plant(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(kPlanted, 1, kPlantedSize, f) == kPlantedSize);
  FUZZ_CHECK(std::fclose(f) == 0);
}

// A planted file still begins with what was planted.
bool planted_kept(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return false;
  char head[kPlantedSize];
  bool kept = std::fread(head, 1, kPlantedSize, f) == kPlantedSize && std::memcmp(head, kPlanted, kPlantedSize) == 0;
  std::fclose(f);
  return kept;
}

int count_entries() {
  static int count;
  count = 0;
  (void)nftw(
      ".",
      [](const char*, const struct stat*, int, struct FTW* ftw) {
        if (ftw->level > 0) ++count;
        return 0;
      },
      16, FTW_PHYS);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiet_messages();
  work_dir::enter(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const uint8_t files = data[3];
  std::size_t n = size - 4;
  if (n > receiver_limits::kBlockData) n = receiver_limits::kBlockData;
  std::vector<uint8_t> block(data + 4, data + 4 + n);
  block.reserve(1);

  fresh_state();
  set_port_script(nullptr, 0, 1);
  clear_port_output();
  receiver::reset_receiver_state();
  receiver::ForceAscii = flags & 1;
  receiver::ForceBinary = (flags >> 1) & 1;
  receiver::OverwriteFiles = (flags >> 2) & 1;
  receiver::RestrictedShell = (flags >> 3) & 1;
  ZmodemSeen = (flags >> 4) & 1;
  const bool may_resume = (flags >> 5) & 1;
  receiver::DiscardOutput = (flags >> 6) & 1;
  receiver::LowerCaseNames = (flags >> 7) ? 0 : 1;
  receiver::ConversionOption = data[1];
  receiver::ManagementOption = data[2];
  static const int kLocal[4] = {0, ZMAPND, ZMPROT, 0};
  receiver::LocalManagement = kLocal[files & 3];
  receiver::reset_file_state();  // FileIsBinary follows -a and -b

  int planted = 0;
  const bool plant_a = (files >> 2) & 1;
  const bool plant_d = (files >> 3) & 1;
  if (plant_a) {
    plant("a");
    planted += 1;
  }
  if (plant_d) {
    FUZZ_CHECK(mkdir("d", 0700) == 0);
    plant("d/a");
    planted += 2;
  }

  receiver::FileIdentity kept{};
  const int result = receiver::process_file_info(block.data(), static_cast<int>(n), may_resume ? &kept : nullptr);
  // The receiver's own choice stands in for the sender's.
  const int management = receiver::LocalManagement != 0 ? receiver::LocalManagement : receiver::ManagementOption;
  const bool may_replace = receiver::OverwriteFiles != 0 || (management & ZMMASK) == ZMCLOB;

  switch (result) {
    case OK:
      FUZZ_CHECK(receiver::OutputFile != nullptr);
      FUZZ_CHECK(work_dir::relative_inside(receiver::OutputName));
      if (receiver::DiscardOutput == 0) {
        struct stat st;
        FUZZ_CHECK(lstat(receiver::OutputName, &st) == 0 && S_ISREG(st.st_mode));
        FUZZ_CHECK(work_dir::resolves_inside(receiver::OutputName));
      }
      (void)receiver::write_block(data + 4, static_cast<int>(n));
      FUZZ_CHECK(receiver::closeit() == OK);
      break;
    case RESUMABLE: {
      FUZZ_CHECK(may_resume && receiver::RestrictedShell == 0 && receiver::DiscardOutput == 0);
      FUZZ_CHECK((management & ZMMASK) != ZMPROT);
      FUZZ_CHECK(receiver::OutputFile != nullptr);
      FUZZ_CHECK(work_dir::relative_inside(receiver::OutputName));
      FUZZ_CHECK(work_dir::resolves_inside(receiver::OutputName));
      FUZZ_CHECK(kept.size >= 0 && kept.size < receiver::RemainingLength);
      uint32_t crc = 0;
      FUZZ_CHECK(receiver::partial_crc(kept, &crc));
      receiver::resume_output(kept);
      (void)receiver::write_block(data + 4, static_cast<int>(n));
      FUZZ_CHECK(receiver::closeit() == OK);
      break;
    }
    case REFUSED:
      FUZZ_CHECK(receiver::RestrictedShell != 0);
      FUZZ_CHECK(receiver::OutputFile == nullptr);
      break;
    case ZSKIP:  // an existing name without leave to replace it
      FUZZ_CHECK(!may_replace || receiver::RestrictedShell != 0);
      FUZZ_CHECK(receiver::OutputFile == nullptr);
      break;
    case ERROR: FUZZ_CHECK(receiver::OutputFile == nullptr); break;
    default: FUZZ_CHECK(!"a result process_file_info does not document");
  }

  // Without leave to replace, an existing file keeps its bytes (a resumed
  // one is only added to); under -D nothing is made at all.
  if (!may_replace || receiver::RestrictedShell != 0) {
    if (plant_a) FUZZ_CHECK(planted_kept("a"));
    if (plant_d) FUZZ_CHECK(planted_kept("d/a"));
  }
  if (receiver::DiscardOutput != 0) FUZZ_CHECK(count_entries() == planted);
  FUZZ_CHECK(work_dir::parent_untouched());

  (void)receiver::close_abandoned_output();
  work_dir::clear();
  return 0;
}
