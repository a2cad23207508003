// SPDX-License-Identifier: MIT
// zrdata over arbitrary line input, and zsdata -> zrdata round trips of
// arbitrary data.
//   byte 0: bits 0-1 the header format before (0 'A', 1 'B', 2 and 3 'C'),
//           bit 2 EscapeControls, bit 3 round trip, bits 4-5 end code
//   bytes 1-2: the length limit (0..1024), least significant byte first
//   the rest: the line input, or in a round trip the data to send
// The buffer is exactly length + 1 bytes on the heap, so a store beyond the
// documented room is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "frame/frame.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/script_port.h"

namespace {

struct Outcome {
  int result;
  int received;
  std::vector<uint8_t> buffer;
  std::size_t left;
  bool operator==(const Outcome& o) const {
    return result == o.result && received == o.received && buffer == o.buffer && left == o.left;
  }
};

int format_of(uint8_t settings) {
  static const int kFormats[4] = {'A', 'B', 'C', 'C'};
  return kFormats[settings & 3];
}

Outcome read_one(uint8_t settings, int length, const uint8_t* line, std::size_t size, std::size_t chunk) {
  fresh_state();
  LastHeaderFormat = format_of(settings);
  EscapeControls = (settings >> 2) & 1;
  set_port_script(line, size, chunk);
  std::vector<uint8_t> buffer(static_cast<std::size_t>(length) + 1, 0xa5);
  Outcome o{};
  o.result = zrdata(buffer.data(), length);
  o.received = ReceivedLength;
  o.buffer = buffer;
  o.left = drain_line();
  return o;
}

bool documented(int r) { return is_end_event(r) || r == ZCAN || r == TIMEOUT || r == ERROR; }

void round_trip(uint8_t settings, int length, const uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(length)) size = static_cast<std::size_t>(length);
  const int end = ZCRCE + ((settings >> 4) & 3);
  fresh_state();
  EscapeControls = (settings >> 2) & 1;
  LineWriter.OutCrc32 = format_of(settings) == 'C';
  LineWriter.PrevSentByte = data[0];  // any memory the encoder may start with
  clear_port_output();
  zsdata(data, static_cast<int>(size), end);
  flush_output();
  std::size_t wire_size;
  bool overflow;
  const uint8_t* out = port_output(&wire_size, &overflow);
  FUZZ_CHECK(!overflow);
  std::vector<uint8_t> wire(out, out + wire_size);
  // Escaped data never carries flow control bare; XON only ends a ZCRCW subpacket.
  for (std::size_t i = 0; i < wire.size(); ++i) {
    uint8_t b = wire[i];
    bool last_xon = end == ZCRCW && i + 1 == wire.size();
    FUZZ_CHECK(b != 0x10 && b != 0x13 && b != 0x90 && b != 0x91 && b != 0x93);
    FUZZ_CHECK(b != 0x11 || last_xon);
    if (EscapeControls != 0) FUZZ_CHECK((b & 0x60) != 0 || b == ZDLE || last_xon);
  }
  Outcome o = read_one(settings, length, wire.data(), wire.size(), (settings % 7) + 1u);
  FUZZ_CHECK(o.result == (end | kEventBit));
  FUZZ_CHECK(o.received == static_cast<int>(size));
  FUZZ_CHECK(std::memcmp(o.buffer.data(), data, size) == 0);
  FUZZ_CHECK(o.left == (end == ZCRCW ? 1u : 0u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint8_t settings = data[0];
  const int length = (data[1] | data[2] << 8) % 1025;
  const uint8_t* line = data + 3;
  const std::size_t n = size - 3;

  if (settings & 8) {
    round_trip(settings, length, line, n);
    return 0;
  }
  Outcome whole = read_one(settings, length, line, n, n);
  FUZZ_CHECK(documented(whole.result));
  if (is_end_event(whole.result)) {
    FUZZ_CHECK(whole.received >= 0 && whole.received <= length);
  } else {
    FUZZ_CHECK(whole.received == 0);
  }
  for (std::size_t chunk : {std::size_t{1}, std::size_t{(settings % 11) + 2u}}) {
    Outcome cut = read_one(settings, length, line, n, chunk);
    FUZZ_CHECK(cut == whole);
  }
  return 0;
}
