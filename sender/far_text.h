// SPDX-License-Identifier: MIT
// The far end's text while the sender waits for its receiver.  At a far end
// where no receiver runs yet (a shell, a program that complains), what comes
// back is text: the echo of what kw typed, a plain gw's "cannot open COM1",
// a prompt.  It is shown as the sender's own messages, a line at a time:
// "<Progname>: far end: <text>".
//
// The far end may send anything: a line shows only printable ASCII (a
// byte's high bit dropped, as the header reader drops it), a carriage return
// or a line feed ends it, a terminal's control sequence (ESC and what
// belongs to it: a prompt's colours, bracketed paste) and every other byte
// are dropped, so nothing it sends drives the terminal.  A line shows at most kFarTextLine characters (the
// rest of it as "..."), and a run at most kFarTextLines lines, then one line
// that says more came.  Nothing below Verbose kShowRetries, as the echo of
// the header reader's garbage.
#pragma once

namespace sender {

// One byte the far end sent that is no part of a header or request.
void far_text_take(int c);
// The line under way, when it holds text, is shown now: the wait ended, or
// another message follows.
void far_text_end();
// The header reader's garbage (echo_char) goes to far_text_take while
// `watching`; the line under way is ended when it stops.
void watch_far_text(bool watching);

// The start values: no line under way, none shown (reset_sender_state).
void reset_far_text();

}  // namespace sender
