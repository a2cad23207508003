// SPDX-License-Identifier: MIT
// Both command lines, the restricted-mode name rules and the sender's file
// information, over arbitrary text.
//   byte 0: the file information's settings: bit 0 SendFullPath, bit 1
//           DotsToSlashes, bit 2 AsciiMode, bit 3 standard input, bit 4 no
//           status
//   bytes 1-4: the file's size, 5-8: its modification time, 9-10: its mode,
//           11: FilesRemaining, 12-15: BytesRemaining (least significant first)
//   the rest: split at each NUL into arguments; the first is the invocation
//           name, and the first eight are also tried as names.  Every argument
//           is a heap string of exactly its length, so a read past its end is
//           caught.
// Each program's parser leaves settings within their documented ranges and
// operands that point into the argument vector; the name rules agree with
// their definitions; the file information fits its buffer, carries the name
// as announced and reads back as the status it was built from.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/restricted.h"
#include "common/text.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "receiver/options.h"
#include "receiver/settings.h"
#include "sender/batch_state.h"
#include "sender/file_info.h"
#include "sender/file_status.h"
#include "sender/limits.h"
#include "sender/options.h"
#include "sender/settings.h"

namespace {

constexpr std::size_t kMaxArguments = 64;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kNamedPieces = 8;  // arguments also tried as names

uint32_t le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A fresh argument vector over the pieces: each string on the heap, sized
// exactly; argv[argc] is the null pointer.
struct Arguments {
  std::vector<std::unique_ptr<char[]>> strings;
  std::vector<char *> argv;
  explicit Arguments(const std::vector<std::string> &pieces) {
    for (const std::string &p : pieces) {
      strings.emplace_back(new char[p.size() + 1]);
      std::memcpy(strings.back().get(), p.c_str(), p.size() + 1);
      argv.push_back(strings.back().get());
    }
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size() - 1); }
  // `p` is the start of argument `i`'s text or inside it.
  bool within(const char *p, int i) const {
    const char *s = argv[static_cast<std::size_t>(i)];
    return p >= s && p <= s + std::strlen(s);
  }
};

void fresh_settings() {
  fresh_state();
  sender::reset_sender_state();
  receiver::reset_receiver_state();
}

void sender_command_line(const std::vector<std::string> &pieces) {
  fresh_settings();
  Arguments a(pieces);
  sender::parse_invocation_name(a.argv[0]);
  FUZZ_CHECK(a.within(sender::Progname, 0));
  FUZZ_CHECK(std::strchr(sender::Progname, '/') == nullptr);
  sender::ParseResult r = sender::parse_arguments(a.argc(), a.argv.data());
  FUZZ_CHECK(r == sender::ParseResult::Run || r == sender::ParseResult::Usage ||
             r == sender::ParseResult::TransparencyTest || r == sender::ParseResult::Help ||
             r == sender::ParseResult::Version);
  FUZZ_CHECK(sender::blklen == kShortBlock || sender::blklen == kLongBlock);
  FUZZ_CHECK(sender::Txwindow == 0 || (sender::Txwindow >= 256 && sender::Txwindow % 64 == 0));
  FUZZ_CHECK(sender::SubpacketLimit >= 0 && sender::SubpacketLimit <= 1024);
  FUZZ_CHECK(sender::Tframlen == 0 || (sender::Tframlen >= 32 && sender::Tframlen <= 1024));
  FUZZ_CHECK(ReadTimeout == 100 || (ReadTimeout >= 10 && ReadTimeout <= 1000));
  if (r != sender::ParseResult::Run) return;
  if (sender::FileList != nullptr) {
    const std::ptrdiff_t first = sender::FileList - a.argv.data();
    FUZZ_CHECK(first >= 1 && first < a.argc());
    FUZZ_CHECK(sender::FileCount == a.argc() - first);
    FUZZ_CHECK(sender::FileList[0][0] != 0);
  } else {
    FUZZ_CHECK(sender::CommandMode != 0 || sender::InterruptTest != 0);
  }
  if (sender::CommandMode != 0) {
    // The command is the last argument, whole.
    FUZZ_CHECK(sender::CommandText == a.argv[static_cast<std::size_t>(a.argc() - 1)]);
  }
}

void receiver_command_line(const std::vector<std::string> &pieces) {
  fresh_settings();
  Arguments a(pieces);
  receiver::parse_invocation_name(a.argv[0]);
  FUZZ_CHECK(a.within(receiver::Progname, 0));
  FUZZ_CHECK(std::strchr(receiver::Progname, '/') == nullptr);
  FUZZ_CHECK(receiver::YmodemOnly == 0 || receiver::BatchMode != 0);
  const char *file_name = nullptr;
  int file_count = -1;
  receiver::ParseResult r = receiver::parse_arguments(a.argc(), a.argv.data(), &file_name, &file_count);
  FUZZ_CHECK(r == receiver::ParseResult::Run || r == receiver::ParseResult::Usage || r == receiver::ParseResult::Help ||
             r == receiver::ParseResult::Version);
  FUZZ_CHECK(ReadTimeout == 100 || (ReadTimeout >= 10 && ReadTimeout <= 1000));
  FUZZ_CHECK(receiver::LocalManagement == 0 || receiver::LocalManagement == ZMAPND ||
             receiver::LocalManagement == ZMPROT);
  if (r != receiver::ParseResult::Run) return;
  if (receiver::OutputDirectory != nullptr) {
    // --output-dir's value: a whole argument, or what follows its '='.
    bool in_argument = false;
    for (int i = 1; i < a.argc(); ++i) in_argument = in_argument || a.within(receiver::OutputDirectory, i);
    FUZZ_CHECK(in_argument && receiver::OutputDirectory[0] != 0);
  }
  if (HelperMode) FUZZ_CHECK(receiver::CreateDirectories);
  FUZZ_CHECK(file_count == 0 || file_count == 1);
  FUZZ_CHECK((file_name != nullptr) == (file_count == 1));
  if (receiver::BatchMode != 0) FUZZ_CHECK(file_count == 0);
  if (file_name != nullptr) {
    FUZZ_CHECK(file_name == a.argv[static_cast<std::size_t>(a.argc() - 1)]);
    FUZZ_CHECK(file_name[0] != 0 && file_name[0] != '-');
  }
}

// The rules as they are defined, in plain library calls.
void name_rules(const std::string &text, const std::string &other) {
  const char *s = text.c_str();
  const bool climbs = std::strstr(s, "../") != nullptr;
  const bool absolute_elsewhere = s[0] == '/' && std::strncmp(s, "/usr/spool/uucppublic", 21) != 0;
  FUZZ_CHECK(restricted_name_violation(s) == (climbs || absolute_elsewhere));
  const char *slash = std::strrchr(s, '/');
  const std::string base = slash != nullptr ? slash + 1 : s;
  const bool restricted = (std::strstr(s, "rsh") != nullptr || std::strstr(s, "rksh") != nullptr || base == "rbash" ||
                           base == "rzsh");
  FUZZ_CHECK(is_restricted_shell(s) == restricted);
  FUZZ_CHECK(!is_restricted_shell(nullptr));
  const char *found = find_substring(s, other.c_str());
  FUZZ_CHECK(found == (text.empty() ? nullptr : std::strstr(s, other.c_str())));
  long long number = std::strtoll(s, nullptr, 10);
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  FUZZ_CHECK(parse_decimal(s) == static_cast<int>(number));
}

// dots_to_slashes in a buffer of exactly the room it is promised.
void dots(const std::string &name) {
  std::unique_ptr<char[]> buffer(new char[name.size() + 2]);
  std::memcpy(buffer.get(), name.c_str(), name.size() + 1);
  sender::dots_to_slashes(buffer.get());
  const std::size_t length = std::strlen(buffer.get());
  FUZZ_CHECK(length == name.size() || length == name.size() + 1);
  for (std::size_t i = 0, j = 0; i < name.size(); ++i, ++j) {
    if (buffer[j] != (name[i] == '.' ? '/' : name[i])) {
      // The one '.' put in after the eighth character of the last component.
      FUZZ_CHECK(buffer[j] == '.' && length == name.size() + 1);
      ++j;
      FUZZ_CHECK(buffer[j] == (name[i] == '.' ? '/' : name[i]));
    }
  }
}

void file_info(const uint8_t *header, const std::string &name) {
  const uint8_t settings = header[0];
  fresh_settings();
  sender::SendFullPath = settings & 1;
  sender::DotsToSlashes = (settings >> 1) & 1;
  sender::AsciiMode = (settings >> 2) & 1;
  const bool standard_input = (settings >> 3) & 1;
  sender::FileStatus status{};
  status.size = le32(header + 1);
  status.mtime = static_cast<int32_t>(le32(header + 5));
  status.mode = static_cast<unsigned>(header[9] | header[10] << 8);
  const sender::FileStatus *given = (settings >> 4) & 1 ? nullptr : &status;
  sender::FilesRemaining = header[11];
  sender::BytesRemaining = static_cast<int32_t>(le32(header + 12));
  const int32_t bytes_before = sender::BytesRemaining;

  // The working name as the batch holds it: at most 255 characters.
  std::unique_ptr<char[]> working(new char[sender_limits::kWorkingName]);
  std::memset(working.get(), 0, sender_limits::kWorkingName);
  std::memcpy(working.get(), name.c_str(), name.size());
  const std::size_t length = sender::build_file_info(working.get(), given, standard_input);

  const char *info = reinterpret_cast<const char *>(sender::TxBuffer);
  FUZZ_CHECK(length >= 1 && length <= sizeof sender::TxBuffer);
  FUZZ_CHECK(sender::TxBuffer[length - 1] == 0);
  const std::size_t announced = std::strlen(info);
  FUZZ_CHECK(announced < length);
  const char *last_slash = std::strrchr(working.get(), '/');
  const char *expected = sender::SendFullPath == 0 && last_slash != nullptr ? last_slash + 1 : working.get();
  if (sender::SendFullPath != 0) {
    FUZZ_CHECK(std::strcmp(info, working.get()) == 0);
  } else {
    FUZZ_CHECK(std::strcmp(info, expected) == 0);
  }
  const bool text = sender::AsciiMode == 0 && given != nullptr && !standard_input && working[0] != 0;
  if (text) {
    FUZZ_CHECK(length > announced + 1);
    unsigned long size = 0, mtime = 0;
    unsigned mode = 0;
    int zero = -1, files = -1;
    long bytes = -1;
    FUZZ_CHECK(std::sscanf(info + announced + 1, "%lu %lo %o %d %d %ld", &size, &mtime, &mode, &zero, &files, &bytes) ==
               6);
    FUZZ_CHECK(size == status.size);
    FUZZ_CHECK(mtime == static_cast<unsigned long>(status.mtime));
    FUZZ_CHECK(mode == status.mode);
    FUZZ_CHECK(zero == 0 && files == header[11] && bytes == bytes_before);
  } else {
    // The name's NUL, and the NUL of the empty text, but where the block
    // count takes its place.
    FUZZ_CHECK(length == announced + 2 || (announced == 125 && length == 126 && sender::TxBuffer[126] != 0));
  }
  for (std::size_t i = length; i < sizeof sender::TxBuffer; ++i) {
    if (i == 126 || i == 127) continue;  // the block count
    FUZZ_CHECK(sender::TxBuffer[i] == 0);
  }
  FUZZ_CHECK(sender::FilesRemaining == (header[11] > 0 ? header[11] - 1 : -1));
  FUZZ_CHECK(sender::BytesRemaining >= 0);
  if (sender::TxBuffer[125] != 0 || length > kShortBlock) FUZZ_CHECK(sender::blklen == kLongBlock);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  quiet_messages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < kHeader) return 0;
  std::vector<std::string> pieces(1);
  for (std::size_t i = kHeader; i < size; ++i) {
    if (data[i] == 0) {
      if (pieces.size() == kMaxArguments) break;
      pieces.emplace_back();
    } else {
      pieces.back().push_back(static_cast<char>(data[i]));
    }
  }
  sender_command_line(pieces);
  receiver_command_line(pieces);
  for (std::size_t i = 0; i < pieces.size() && i < kNamedPieces; ++i) {
    name_rules(pieces[i], pieces[(i + 1) % pieces.size()]);
    std::string name = pieces[i].substr(0, sender_limits::kWorkingName - 2);
    dots(name);
    file_info(data, name);
  }
  return 0;
}
