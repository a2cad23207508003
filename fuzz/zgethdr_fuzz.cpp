// SPDX-License-Identifier: MIT
// zgethdr over arbitrary line input.  First byte: settings; the rest is what
// arrives on the line.  Every result must be one zgethdr documents, the
// state it leaves must be consistent, and none of it may depend on how the
// input is cut into reads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "frame/frame.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/script_port.h"

namespace {

struct Outcome {
  int result;
  uint8_t header[4];
  uint32_t position;
  int format;
  int crc32;
  int seen;
  std::size_t left;

  bool operator==(const Outcome& o) const {
    return result == o.result && std::memcmp(header, o.header, 4) == 0 && position == o.position &&
           format == o.format && crc32 == o.crc32 && seen == o.seen && left == o.left;
  }
};

Outcome run(uint8_t settings, const uint8_t* line, std::size_t size, std::size_t chunk) {
  fresh_state();
  EscapeControls = settings & 1;
  int echo = (settings >> 1) & 3;
  if (settings & 8) {
    // A small garbage allowance, so that the limit itself is reached.
    ReceiveWindow = 0;
    Baudrate = (settings >> 4) + 1u;
  }
  set_port_script(line, size, chunk);
  Outcome o{};
  o.result = zgethdr(InHeader, echo);
  std::memcpy(o.header, InHeader, 4);
  o.position = InPosition;
  o.format = LastHeaderFormat;
  o.crc32 = InCrc32;
  o.seen = ZmodemSeen;
  o.left = drain_line();
  return o;
}

bool documented(int r) { return (r >= 0 && r <= 255) || r == ERROR || r == TIMEOUT || is_end_event(r); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const uint8_t* line = data + 1;
  const std::size_t n = size - 1;

  Outcome whole = run(settings, line, n, n);
  FUZZ_CHECK(documented(whole.result));
  FUZZ_CHECK(whole.left <= n);
  // A header start was recognised exactly when a format letter was met, and
  // then the position is the header bytes' position view.
  FUZZ_CHECK(whole.format == 0 || whole.format == 'A' || whole.format == 'B' || whole.format == 'C');
  FUZZ_CHECK(whole.crc32 == (whole.format == 'C' ? 'C' : 0));
  if (whole.format != 0) {
    FUZZ_CHECK(whole.position == header_position(whole.header));
  } else {
    FUZZ_CHECK(whole.position == 0);
    FUZZ_CHECK(std::memcmp(whole.header, "\0\0\0\0", 4) == 0);
  }
  // A frame type other than ZCAN comes only from a header that passed its CRC.
  if (whole.result >= 0 && whole.result <= 255 && whole.result != ZCAN) {
    FUZZ_CHECK(whole.seen == 1);
    FUZZ_CHECK(whole.format != 0);
  }
  if (whole.seen == 1) FUZZ_CHECK(whole.result >= 0 && whole.result <= 255);

  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{(settings % 13) + 2u}}) {
    Outcome cut = run(settings, line, n, chunk);
    FUZZ_CHECK(cut == whole);
  }
  return 0;
}
