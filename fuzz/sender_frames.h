// SPDX-License-Identifier: MIT
// What a ZMODEM sender wrote, read back as frames with the test suites' own
// reader (tests/sender/zmodem_wire.h): every header well formed, with a good
// CRC and of a kind a sender sends; every data subpacket good and holding the
// file's bytes at its position; the file offer and the command as they were
// given.  Shared by the sender's session targets; compiled without the
// fuzzer's coverage, so that only the product's paths guide it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/sender/zmodem_wire.h"

namespace sender_frames {

// One header the sender wrote, in the order written.
struct Sent {
  int type;
  uint32_t pos;
};

// What check saw.
struct Seen {
  std::vector<Sent> sent;  // the headers, in order
  bool whole = true;       // every byte was read (else the reading stopped at a cut it could not place)
};

// Checks `out` (see above), ending the run at the first fault: `file` is
// the input's bytes, `offer` the file information of the ZFILE, `command`
// the ZCOMMAND's subpacket (nullptr: no command may go out).  The output may
// end inside a data subpacket: a failed session writes no more of its data.
// `ends` given,
// the sender streams: a frame may end where a ZRPOS or another answer cut
// it, at the end of a write (`ends` holds the writes' ends in order), and
// then be followed by the fill or by its close.
Seen check(const zwire::Bytes& out, const std::vector<uint8_t>& file, const zwire::Bytes& offer,
           const zwire::Bytes* command, const std::vector<std::size_t>* ends = nullptr);

}  // namespace sender_frames
