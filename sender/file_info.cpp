// SPDX-License-Identifier: MIT
#include "sender/file_info.h"

#include <cstdio>
#include <cstring>

#include "sender/batch_state.h"
#include "sender/settings.h"

namespace sender {

void dots_to_slashes(char* name) {
  char* last_slash = nullptr;
  for (char* p = name; *p != 0; ++p) {
    if (*p == '.') *p = '/';
    if (*p == '/') last_slash = p;
  }
  if (last_slash == nullptr) return;
  char* component = last_slash + 1;
  std::size_t length = std::strlen(component);
  if (length <= 8) return;
  std::memmove(component + 9, component + 8, length - 8 + 1);
  component[8] = '.';
}

std::size_t build_file_info(char* name, const FileStatus* status, bool standard_input) {
  if (DotsToSlashes != 0) dots_to_slashes(name);
  std::memset(TxBuffer, 0, sizeof TxBuffer);
  char* out = reinterpret_cast<char*>(TxBuffer);
  std::size_t used = 0;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '/' && !SendFullPath && !AnnounceDirectories) {
      used = 0;
      continue;
    }
    out[used++] = *p;
  }
  // What an earlier, longer component left behind the name is cleared:
  // read as an information text it could pass for a length.
  std::memset(out + used, 0, sizeof TxBuffer - used);
  std::size_t length = used + 1;

  if (!AsciiMode && status != nullptr && !standard_input && name[0] != 0) {
    char* text = out + length;
    int n = std::snprintf(text, sizeof TxBuffer - length, "%lu %lo %o 0 %d %ld",
                          static_cast<unsigned long>(status->size), static_cast<unsigned long>(status->mtime),
                          status->mode, FilesRemaining, static_cast<long>(BytesRemaining));
    length += static_cast<std::size_t>(n) + 1;
  } else {
    length += 1;  // the empty text's NUL: the buffer is clear behind the name
  }

  int64_t size = status != nullptr ? static_cast<int64_t>(status->size) : 0;
  int64_t bytes_left = static_cast<int64_t>(BytesRemaining) - size;
  FilesRemaining -= 1;
  if (FilesRemaining <= 0 || bytes_left < 0) bytes_left = 0;
  BytesRemaining = static_cast<int32_t>(bytes_left);

  if (TxBuffer[125] != 0 || length > kShortBlock) {
    // Name and text reach the end of a short block: the data follows in
    // 1024-byte blocks.
    blklen = kLongBlock;
  } else {
    uint64_t blocks = (static_cast<uint64_t>(size) + kShortBlock - 1) / kShortBlock;
    TxBuffer[126] = static_cast<uint8_t>(blocks >> 8);
    TxBuffer[127] = static_cast<uint8_t>(blocks);
  }
  // After a name of 125 characters the block count stands where the empty
  // text's NUL would: the offer ends with the name's NUL, for a receiver
  // would read the count as a text.
  if (TxBuffer[length - 1] != 0) length -= 1;
  return length;
}

}  // namespace sender
