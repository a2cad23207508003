// The sender's ZMODEM session: the receiver's ZRINIT and what follows from
// it, and the offer of each file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sender {

// Waits for the receiver's ZRINIT and takes its capabilities.  OK, or ERROR
// when no session could be started.
[[nodiscard]] int get_receiver_init();

// Offers the file in InputFile with the `length` bytes of file information in
// TxBuffer and sends its data.  OK, ZSKIP (the receiver declined it) or ERROR.
[[nodiscard]] int offer_file(const uint8_t* info, std::size_t length);

}  // namespace sender
