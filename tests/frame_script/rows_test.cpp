// SPDX-License-Identifier: MIT
// The frame readers' tables over the scripted port: every row gives the same
// result, state, lines and unread remainder however its input is cut into
// reads.
#include "tests/frame/escape_cases.h"
#include "tests/frame/header_cases.h"
#include "tests/frame/subpacket_cases.h"
#include "tests/frame_script/fixture.h"

namespace {

TEST_F(ScriptedFrame, DecoderRowsAtEveryCut) { run_rows_at_every_cut(decoder_cases(), expect_decoder_row); }

TEST_F(ScriptedFrame, ZgethdrRowsAtEveryCut) { run_rows_at_every_cut(zgethdr_cases(), expect_zgethdr_row); }

TEST_F(ScriptedFrame, ZrdataRowsAtEveryCut) { run_rows_at_every_cut(zrdata_cases(), expect_zrdata_row); }

// The reader that passes over an abandoned frame: a subpacket's end between
// headers ends it as its event (also right after a ZPAD in the data, and
// inside a header start it cut off), so that it sees where the frame asks
// for an answer; an escaped byte, a header and a cancel run are what they
// are to zgethdr.
struct PassingCase {
  const char* name;
  Bytes input;
  int result;
  Bytes unread = {};
};

TEST_F(ScriptedFrame, PassingReaderRowsAtEveryCut) {
  const Bytes data = {'a', 'b', 0x00, 0x7e};
  const std::vector<PassingCase> rows = {
      {.name = "ZCRCQ", .input = joined({data, {0x18, 'j'}, kZrinit}), .result = GOT_ZCRCQ, .unread = kZrinit},
      {.name = "ZCRCW", .input = joined({data, {0x18, 'k', 0x11}}), .result = GOT_ZCRCW, .unread = {0x11}},
      {.name = "ZCRCG", .input = joined({data, {0x18, 'i', 'c', 'd'}}), .result = GOT_ZCRCG, .unread = {'c', 'd'}},
      {.name = "ZCRCE", .input = joined({data, {0x18, 'h'}}), .result = GOT_ZCRCE},
      {.name = "a ZPAD, then the end", .input = {'x', 0x2a, 0x18, 'j', 'y'}, .result = GOT_ZCRCQ, .unread = {'y'}},
      {.name = "a header start the end cuts off",
       .input = {0x2a, 0x18, 'C', 0x0a, 0x18, 'k', 'y'},
       .result = GOT_ZCRCW,
       .unread = {'y'}},
      {.name = "an escaped byte, then a header",
       .input = joined({{0x18, 'X', 0x18, 'm'}, kZrinit}),
       .result = ZRINIT,
       .unread = {0x11}},
      {.name = "a cancel run", .input = Bytes(5, 0x18), .result = ZCAN},
  };
  run_rows_at_every_cut(rows, [](const PassingCase& c) {
    reset_frame_state();
    ReadTimeout = 2;
    EXPECT_EQ(zgethdr_passing(InHeader, 1000), c.result);
  });
}

}  // namespace
