// SPDX-License-Identifier: MIT
// The subpacket length while a file's data streams.
//
// Principles of operation.  Each subpacket costs its framing (the end code
// and the CRC, about six bytes), and each error costs the damaged subpacket
// and what is in flight behind it, about three subpackets: the length that
// loses least is near the square root of twice the bytes between errors.
// So the length follows the errors: two ZRPOS in a row that each come fewer
// than blklen / 8 subpackets after the one before halve blklen (down to
// kSmallestBlklen), and a stretch of 2 × blklen subpackets acknowledged
// without one doubles it, up to LongestBlklen, the session's.  (Errors come
// in clusters at times: the halving takes two short gaps in a row, and
// gaps at least a quarter as long as the best length would want.)  The halving
// of the protocol's own rule (the same ZRPOS again and again, zanswer.cpp)
// stays beside it.  Without streaming, nothing here changes blklen: the
// halvings last the session.
#pragma once

#include <cstdint>

namespace sender {

// A file's data starts at `offset`.
void length_file_start(int64_t offset);

// A ZRPOS at `offset` was taken: true when blklen was halved.
bool length_after_error(int64_t offset);

// Before the next subpacket is read, the receiver having acknowledged
// `acked`: true when blklen was doubled.
bool length_after_progress(int64_t acked);

}  // namespace sender
