// SPDX-License-Identifier: MIT
#include "fuzz/sender_frames.h"

#include <algorithm>
#include <cstring>

#include "frame/vocabulary.h"
#include "fuzz/fuzz_common.h"
#include "sender/limits.h"

namespace sender_frames {
namespace {

bool has_subpacket(int type) { return type == ZSINIT || type == ZFILE || type == ZCOMMAND || type == ZDATA; }

bool sender_sends(int type) {
  switch (type) {
    case ZRQINIT:
    case ZSINIT:
    case ZACK:
    case ZFILE:
    case ZNAK:
    case ZFIN:
    case ZDATA:
    case ZEOF:
    case ZCRC:
    case ZCOMMAND: return true;
    default: return false;
  }
}

// A place in the sender's output that readers made on it share, so that a
// look ahead can be taken back.
struct Cursor {
  const zwire::Bytes* bytes;
  std::size_t at;
};

zwire::Reader reader_on(Cursor* c) {
  return zwire::Reader([c](int) { return c->at < c->bytes->size() ? (*c->bytes)[c->at++] : zwire::kNothing; });
}

// The bytes a header may follow: the XON behind a hex header, ZNULLS before
// ZDATA, "OO" after ZFIN, and while streaming the fill after a frame cut off.
bool may_precede(uint8_t b, bool fin_sent, bool streaming) {
  return b == XON || b == 0 || (b == 'O' && fin_sent) || (b == 'x' && streaming);
}

// While streaming, a ZRPOS ends the frame where it stands: after any
// subpacket a good binary header may follow at once (or after the fill).
bool header_follows(Cursor* c, bool fin_sent) {
  const zwire::Bytes& out = *c->bytes;
  std::size_t start = c->at;
  while (start < out.size() && may_precede(out[start], fin_sent, true)) ++start;
  if (start + 3 > out.size() || out[start] != ZPAD || out[start + 1] != ZDLE ||
      (out[start + 2] != ZBIN && out[start + 2] != ZBIN32)) {
    return false;
  }
  const std::size_t mark = c->at;
  zwire::Reader look = reader_on(c);
  zwire::Header h = look.header();
  c->at = mark;
  if (!h.good() || h.format == 'B') return false;
  for (uint8_t b : h.before) {
    if (!may_precede(b, fin_sent, true)) return false;
  }
  return true;
}

// While streaming, the frame's close (an empty ZCRCE subpacket) may stand
// where a frame was cut off, or where its start never went out: read over
// when it is there.  A subpacket's CRC is the one of the frame's header.
void skip_close(Cursor* c, bool crc32) {
  const zwire::Bytes& out = *c->bytes;
  if (c->at + 2 > out.size() || out[c->at] != ZDLE || out[c->at + 1] != ZCRCE) return;
  const std::size_t mark = c->at;
  zwire::Reader look = reader_on(c);
  zwire::Subpacket s = look.subpacket(crc32);
  if (!s.good() || !s.data.empty()) c->at = mark;
}

// While streaming, a frame cut off inside a header or a subpacket: the
// queue was dropped at a ZRPOS or at the answer that ended the data, so the
// line holds what the writes before it took, and the output goes on at the
// end of one of them (`ends`, the writes' ends in order) with the fill, the
// frame's close, a header, or nothing more.  The cursor goes there; false
// when no write ends so.
bool skip_cut(Cursor* c, std::size_t from, const std::vector<std::size_t>& ends, bool crc32, bool fin_sent) {
  static const zwire::Bytes kFill(sender_limits::kResyncFill, 'x');
  const zwire::Bytes& out = *c->bytes;
  for (std::size_t end : ends) {
    if (end <= from) continue;
    c->at = end;
    if (end + kFill.size() <= out.size() &&
        std::equal(kFill.begin(), kFill.end(), out.begin() + static_cast<long>(end))) {
      c->at += kFill.size();
    }
    skip_close(c, crc32);
    if (c->at == out.size() || header_follows(c, fin_sent)) return true;
  }
  return false;
}

}  // namespace

Seen check(const zwire::Bytes& out, const std::vector<uint8_t>& file, const zwire::Bytes& offer,
           const zwire::Bytes* command, const std::vector<std::size_t>* ends) {
  const bool streaming = ends != nullptr;
  Seen seen;
  Cursor cursor{&out, 0};
  zwire::Reader reader = reader_on(&cursor);
  bool fin_sent = false;
  bool crc32 = false;  // the last binary header's
  for (;;) {
    if (streaming) skip_close(&cursor, crc32);
    const std::size_t from = cursor.at;
    zwire::Header h = reader.header();
    for (uint8_t b : h.before) FUZZ_CHECK(may_precede(b, fin_sent, streaming));
    if (h.format == 0) return seen;
    if (streaming && !h.good() && h.format != 'B') {
      if (!skip_cut(&cursor, from + h.before.size(), *ends, h.format == 'C', fin_sent)) {
        seen.whole = false;
        return seen;
      }
      continue;
    }
    FUZZ_CHECK(h.good());
    FUZZ_CHECK(sender_sends(h.type));
    seen.sent.push_back({h.type, h.pos()});
    if (h.type == ZFIN) fin_sent = true;
    if (h.format != 'B') crc32 = h.format == 'C';
    if (!has_subpacket(h.type)) continue;
    // A hex header's XON comes before its subpacket.
    if (h.format == 'B') FUZZ_CHECK(reader.raw(1) == zwire::Bytes{XON});
    if (h.type != ZDATA) {
      zwire::Subpacket s = reader.subpacket(h.format == 'C');
      FUZZ_CHECK(s.good() && s.end == 'k');
      if (h.type == ZFILE) FUZZ_CHECK(s.data == offer);
      if (h.type == ZCOMMAND) FUZZ_CHECK(command != nullptr && s.data == *command);
      continue;
    }
    std::size_t at = h.pos();
    for (;;) {
      if (streaming && header_follows(&cursor, fin_sent)) break;
      const std::size_t subpacket_from = cursor.at;
      zwire::Subpacket s = reader.subpacket(crc32);
      if (streaming && !s.good()) {
        if (!skip_cut(&cursor, subpacket_from, *ends, crc32, fin_sent)) {
          seen.whole = false;
          return seen;
        }
        break;
      }
      if (!s.good() && cursor.at >= out.size()) {
        // The data given up where the session failed: the sender wrote no
        // more of it (what it had queued was dropped), and nothing follows.
        FUZZ_CHECK(at + s.data.size() <= file.size());
        if (!s.data.empty()) FUZZ_CHECK(std::memcmp(s.data.data(), file.data() + at, s.data.size()) == 0);
        seen.whole = false;
        return seen;
      }
      FUZZ_CHECK(s.good());
      FUZZ_CHECK(at + s.data.size() <= (file.size() > at ? file.size() : at));
      if (!s.data.empty()) FUZZ_CHECK(std::memcmp(s.data.data(), file.data() + at, s.data.size()) == 0);
      at += s.data.size();
      if (s.end == 'h' || s.end == 'k') break;
    }
  }
}

}  // namespace sender_frames
