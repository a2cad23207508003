// SPDX-License-Identifier: MIT
#include "frame/writer.h"

#include <cstring>

#include "frame/state.h"
#include "line/line.h"

// Each call branches on `bytes`: null passes the work straight to the line's output queue, while a
// buffer gathers a frame until send_written copies it there and flushes.
FrameWriter writer_into(uint8_t* bytes, std::size_t size) {
  return {bytes, size, 0, false, LineWriter.PrevSentByte, LineWriter.OutCrc32};
}

uint8_t* writer_room(FrameWriter* w, std::size_t size) {
  if (w->bytes == nullptr) return output_room(size);
  if (w->size - w->count >= size) return w->bytes + w->count;
  // With size 4 and count 3, a request for 2 lands here; the caller then overwrites the buffer's
  // start, so the frame is spoiled.
  w->cut = true;
  return w->bytes;
}

void writer_commit(FrameWriter* w, const uint8_t* end) {
  if (w->bytes == nullptr) {
    output_commit(end);
  } else if (!w->cut && end >= w->bytes + w->count && end <= w->bytes + w->size) {
    // Skipped once cut, as `end` then lies near the buffer's start.
    w->count = static_cast<std::size_t>(end - w->bytes);
  }
}

void writer_put(FrameWriter* w, int byte) {
  if (w->bytes == nullptr) {
    send_byte(byte);
    return;
  }
  uint8_t* room = writer_room(w, 1);
  *room = static_cast<uint8_t>(byte);
  writer_commit(w, room + 1);
}

void writer_flush(FrameWriter* w) {
  if (w->bytes == nullptr) flush_output();
}

bool send_written(FrameWriter* w) {
  bool whole = !w->cut;
  if (whole && w->count > 0) {
    uint8_t* room = output_room(w->count);
    std::memcpy(room, w->bytes, w->count);
    output_commit(room + w->count);
    flush_output();
    LineWriter.PrevSentByte = w->PrevSentByte;
    LineWriter.OutCrc32 = w->OutCrc32;
  }
  // Emptied even after a cut, so the buffer can be filled again.
  w->count = 0;
  w->cut = false;
  return whole;
}
