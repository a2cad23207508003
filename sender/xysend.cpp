#include "sender/xysend.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frame/frame.h"
#include "line/diag.h"
#include "line/line.h"
#include "line/state.h"
#include "sender/batch.h"
#include "sender/settings.h"

namespace sender {

namespace {

constexpr int kBlockTries = 11;   // transmissions of one block
constexpr int kEotTries = 10;     // EOTs before giving up
constexpr int kCanPause = 20;     // tenths: wait for the CAN that confirms a cancel
// Bytes that answer nothing, taken while waiting for one answer, before the
// wait counts as timed out: a line that never stops talking (noise, an echo
// loop) would otherwise hold the sender for ever.
constexpr int kNoiseLimit = 16384;

// A ZMODEM receiver answered with a header.  The ZMODEM file transfer is not
// part of this program yet, so the session cannot go on.
int start_zmodem_session() {
  std::fputs("\r\nkw: a ZMODEM receiver answered; ZMODEM sending is not available in this version\r\n", stderr);
  return ERROR;
}

// -d: '.' becomes '/', and a last component longer than 8 characters gets a
// '.' after its 8th character.  `name` has room for one more character.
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

void send_one_block(const uint8_t* buffer, int number, int length) {
  send_byte(length == 1024 ? STX : SOH);
  send_byte(number & 0xff);
  send_byte(0xff - (number & 0xff));
  if (BlockCrc) {
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i) {
      send_byte(buffer[i]);
      crc = update_crc16(crc, buffer[i]);
    }
    // The register runs two bytes behind: two zero bytes finish the CRC.
    crc = update_crc16(update_crc16(crc, 0), 0);
    send_byte(crc >> 8);
    send_byte(crc & 0xff);
  } else {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) {
      send_byte(buffer[i]);
      sum += buffer[i];
    }
    send_byte(sum & 0xff);
  }
  flush_output();
}

}  // namespace

int send_file_header(char* name) {
  FileStatus status{};
  bool have_status = name[0] != 0 && InputFile != nullptr && status_of_stream(InputFile, &status);
  if (XmodemMode != 0) {
    if (InputFile != stdin && have_status) {
      std::fprintf(stderr, "Sending %s, %" PRId64 " blocks: ", name, static_cast<int64_t>(status.size / 128));
    }
    std::fputs("Give your local XMODEM receive command now.\r\n", stderr);
    return OK;
  }
  log_retry("Awaiting pathname nak for %s", name[0] != 0 ? name : "<END>");
  if (ZmodemSeen == 0 && wait_receiver_start() != 0) return ERROR;

  if (DotsToSlashes != 0) dots_to_slashes(name);
  std::memset(TxBuffer, 0, sizeof TxBuffer);
  char* out = reinterpret_cast<char*>(TxBuffer);
  std::size_t used = 0;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '/' && SendFullPath == 0) {
      used = 0;
      continue;
    }
    out[used++] = *p;
  }
  out[used] = 0;
  std::size_t info_length = used + 1;

  int64_t size = have_status ? static_cast<int64_t>(status.size) : 0;
  if (AsciiMode == 0 && InputFile != stdin && have_status) {
    char* text = out + used + 1;
    int n = std::snprintf(text, sizeof TxBuffer - used - 1, "%lu %lo %o 0 %d %ld",
                          static_cast<unsigned long>(status.size), static_cast<unsigned long>(status.mtime),
                          status.mode, FilesRemaining, static_cast<long>(BytesRemaining));
    info_length += static_cast<std::size_t>(n) + 1;
  }

  int64_t bytes_left = static_cast<int64_t>(BytesRemaining) - size;
  FilesRemaining -= 1;
  if (FilesRemaining <= 0 || bytes_left < 0) bytes_left = 0;
  BytesRemaining = static_cast<int32_t>(bytes_left);

  // Name and text that do not fit in 128 bytes go out whole in a 1024-byte
  // block 0: a cut text would hand the receiver a shortened size (and it
  // would cut the file there), and a name cut before its NUL a wrong name.
  int header_length = info_length > 128 ? 1024 : 128;
  if (TxBuffer[125] != 0 || header_length == 1024) {
    // Name and text reach the last bytes: the data follows in 1024-byte blocks.
    blklen = 1024;
  } else {
    uint64_t blocks = (static_cast<uint64_t>(size) + 127) / 128;
    TxBuffer[126] = static_cast<uint8_t>(blocks >> 8);
    TxBuffer[127] = static_cast<uint8_t>(blocks);
  }
  if (ZmodemSeen != 0) {
    // A ZMODEM receiver takes the same info_length bytes as a ZFILE offer.
    (void)info_length;
    return start_zmodem_session();
  }
  if (send_block(TxBuffer, 0, header_length) == ERROR) return ERROR;
  return OK;
}

int wait_receiver_start() {
  PrevReceived = 0;
  for (int noise = 0;; ++noise) {
    int c = noise < kNoiseLimit ? read_byte(kPathnameWait) : TIMEOUT;
    switch (c) {
      case '*':
        if (start_zmodem_session() == ERROR) return ERROR;
        AsciiMode = 0;
        return 0;
      case TIMEOUT:
        log_retry("Timeout on pathname");
        return 1;
      case 'G':
        GMode = 1;
        blklen = 1024;
        [[fallthrough]];
      case 'C':
        BlockCrc = 1;
        [[fallthrough]];
      case NAK:
        return 0;
      case CAN: {
        int next = read_byte(kCanPause);
        if (next == CAN && PrevReceived == CAN) return 1;
        PrevReceived = next;
        break;
      }
      default:
        PrevReceived = c;
        break;
    }
  }
}

int wctx(int64_t size) {
  int length = blklen;
  FirstBlock = 1;
  log_verbose("wctx:file length=%ld", static_cast<long>(size));
  for (int noise = 0;; ++noise) {
    int c = noise < kNoiseLimit ? read_byte(ReadTimeout) : TIMEOUT;
    if (c == CAN) {
      log_retry("Receiver CANcelled");
      return ERROR;
    }
    if (c == 'C' || c == 'G') {
      BlockCrc = 1;
      break;
    }
    if (c == NAK || c == TIMEOUT) break;
  }
  int number = 1;
  int64_t sent = 0;
  for (;;) {
    if (size <= sent + 896) length = 128;
    if (fill_block(TxBuffer, length) == 0) break;
    if (send_block(TxBuffer, number, length) == ERROR) return ERROR;
    ++number;
    sent += length;
  }
  if (std::ferror(InputFile)) {
    // Sending EOT now would pass a shortened file off as complete.
    std::fputs("\r\nkw: read error on the input file\r\n", stderr);
    return ERROR;
  }
  if (InputFile != stdin) std::fclose(InputFile);
  InputFile = nullptr;
  for (int i = 0; i < kEotTries; ++i) {
    send_byte(EOT);
    if (read_byte(ReadTimeout) == ACK) return OK;
  }
  log_retry("No ACK on EOT");
  return ERROR;
}

int send_block(const uint8_t* buffer, int number, int length) {
  if (Verbose > 2) {
    std::fprintf(stderr, "Sector %3d %2dk\n", SectorCount, SectorCount / 8);
  } else if (Verbose > 1) {
    std::fprintf(stderr, "\rSector %3d %2dk ", SectorCount, SectorCount / 8);
  }
  int c = 0;
  for (int attempt = 0; attempt < kBlockTries; ++attempt) {
    PrevReceived = c;
    send_one_block(buffer, number, length);
    if (GMode != 0) {
      FirstBlock = 0;
      return OK;
    }
    c = read_byte(ReadTimeout);
    bool draining = false;
    switch (c) {
      case ACK:
        FirstBlock = 0;
        SectorCount += length / 128;
        return OK;
      case 'C':
        if (FirstBlock != 0) BlockCrc = 1;
        [[fallthrough]];
      case NAK:
        log_retry("NAK on sector");
        continue;
      case TIMEOUT:
        log_retry("Timeout on sector ACK");
        continue;
      case CAN:
        if (PrevReceived == CAN) {
          log_retry("Cancelled");
          return ERROR;
        }
        draining = true;
        break;
      default:
        log_retry("Got %02x for sector ACK", c);
        draining = true;
        break;
    }
    // Drain what the receiver is still sending until it goes quiet or asks
    // for the block again; an ACK in this noise does not count.
    for (int noise = 0; draining; ++noise) {
      PrevReceived = c;
      c = noise < kNoiseLimit ? read_byte(ReadTimeout) : TIMEOUT;
      if (c == TIMEOUT) break;
      if (c == NAK || c == 'C') {
        if (c == 'C' && FirstBlock != 0) BlockCrc = 1;
        log_retry("NAK on sector");
        break;
      }
      if (c == CAN && PrevReceived == CAN) {
        log_retry("Cancelled");
        return ERROR;
      }
    }
  }
  log_retry("Retry Count Exceeded");
  return ERROR;
}

int fill_block(uint8_t* buffer, int count) {
  int stored = 0;
  if (AsciiMode == 0) {
    stored = static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(count), InputFile));
    if (stored == 0) return 0;
  } else {
    if (PendingLineFeed != 0) {
      buffer[stored++] = '\n';
      PendingLineFeed = 0;
    }
    while (stored < count) {
      int c = std::getc(InputFile);
      if (c == EOF) break;
      if (c == '\n') {
        buffer[stored++] = '\r';
        if (stored == count) {
          PendingLineFeed = 1;
          break;
        }
      }
      buffer[stored++] = static_cast<uint8_t>(c);
    }
    if (stored == 0) return 0;
  }
  for (int i = stored; i < count; ++i) buffer[i] = CTRL_Z;
  return count;
}

}  // namespace sender
