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

}  // namespace
