// SPDX-License-Identifier: MIT
// The frame encoder's writer: where the bytes of headers and subpackets go,
// and what the encoder remembers from one of them to the next.
//
// Principles of operation.  How a byte is escaped depends on the byte that
// went out before it (a CR after '@' is escaped), and a subpacket's CRC on
// the header before it: both belong to one run of bytes, not to the
// program.  A writer owns such a run: its queue, the escaper's memory
// (PrevSentByte) and the CRC kind of its last header (OutCrc32).  The header
// and subpacket senders (frame.h) take the writer they write with.
//
// The line's writer (LineWriter, frame/state.h) queues on the line's output;
// the forms of the senders that take no writer (zsbhdr(type, header) and
// the like) use it.  A writer of its own (writer_into) fills a caller's
// buffer instead, so that a frame can be made
// ready while the line carries other bytes, and go out later in one piece
// (send_written): the line's writer then takes over its memory, as though
// those bytes had been written there all along.  Nothing is saved and
// restored around a frame made ready.  A frame made ready starts with a
// header, whose type byte is never escaped whatever came before it
// (frame/escape.cpp): its bytes do not depend on what the line carried in
// the meantime.
#pragma once

#include <cstddef>
#include <cstdint>

struct FrameWriter {
  uint8_t* bytes;     // a buffer of its own, or nullptr: the line's output queue
  std::size_t size;   // bytes `bytes` has room for
  std::size_t count;  // bytes written into it
  bool cut;           // a write did not fit: the buffer holds no whole frame, and send_written drops it
  int PrevSentByte;   // the last byte the escaper wrote, in its escaped form: a CR after '@' is escaped
  bool OutCrc32;      // the last header written used CRC-32: so do the subpackets after it
};

// A writer into the `size` bytes at `bytes`, empty, its memory and CRC kind
// those of the line's writer now.
[[nodiscard]] FrameWriter writer_into(uint8_t* bytes, std::size_t size);

// For the frame layer's senders.  Room for `size` bytes at the end of what
// `w` holds: on the line's output as output_room gives it (line/line.h),
// in a buffer of its own at most its size (beyond its end the writer is
// cut, and the room is its buffer's start); the caller fills it and hands
// the end of what it wrote to writer_commit, with nothing written between.
[[nodiscard]] uint8_t* writer_room(FrameWriter* w, std::size_t size);
void writer_commit(FrameWriter* w, const uint8_t* end);
// The low 8 bits of `byte`, as they are: frame punctuation, which leaves
// the escaper's memory as it is.
void writer_put(FrameWriter* w, int byte);
// The line's writer writes its queue out (flush_output); a writer of its own
// has nothing to write to.
void writer_flush(FrameWriter* w);

// What `w` wrote, onto the line: queued after what is queued there and
// written out with it in one write (after it, when the queue has not the
// room); the line's writer takes over `w`'s memory and CRC kind, and `w` is
// empty again.  A writer that was cut sends nothing: false.
bool send_written(FrameWriter* w);
