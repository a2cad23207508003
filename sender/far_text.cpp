// SPDX-License-Identifier: MIT
#include "sender/far_text.h"

#include <cstddef>
#include <cstdio>

#include "line/diag.h"
#include "line/progress.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"

namespace sender {
namespace {

using sender_limits::kFarTextLine;
using sender_limits::kFarTextLines;

// Where the text is: in a line, or in a terminal's control sequence, which
// is dropped whole (a shell's prompt holds some: colours, bracketed paste).
enum class Text {
  Plain,     // characters of the line
  Escape,    // after ESC (or the C1 CSI, whose high bit is dropped into one)
  Sequence,  // ESC [ ...: up to its final byte, 0x40..0x7e (a line end ends it too)
  String,    // ESC ] ... (and P, X, ^, _): up to BEL, ESC or a line end
};

char Line[kFarTextLine + 1];  // the line under way, printable ASCII only
std::size_t Length = 0;       // its characters in Line
bool Cut = false;             // more of it came than Line holds
int LinesShown = 0;           // in this run, the one that says more came included
Text State = Text::Plain;

bool holds_text() {
  for (std::size_t i = 0; i < Length; ++i) {
    if (Line[i] != ' ') return true;
  }
  return false;
}

void show_line() {
  if (holds_text() && Verbose >= kShowRetries && LinesShown <= kFarTextLines) {
    progress_line_break();
    if (LinesShown == kFarTextLines) {
      std::fprintf(stderr, "%s: far end: ... (more, not shown)\r\n", Progname);
    } else {
      Line[Length] = 0;
      std::fprintf(stderr, "%s: far end: %s%s\r\n", Progname, Line, Cut ? "..." : "");
    }
    ++LinesShown;
  }
  Length = 0;
  Cut = false;
}

void add_character(int c) {
  if (c == '\r' || c == '\n') {
    show_line();
  } else if (c == '\t') {
    add_character(' ');
  } else if (c >= 0x20 && c < 0x7f) {
    if (Length < kFarTextLine) {
      Line[Length++] = static_cast<char>(c);
    } else {
      Cut = true;
    }
  }
}

// Where the control sequence that `c` continues goes on.
Text after_escape(int c) {
  switch (c) {
    case '[': return Text::Sequence;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_': return Text::String;
    default: return Text::Plain;  // a sequence of two: dropped
  }
}

}  // namespace

void far_text_take(int c) {
  if (c < 0) return;
  constexpr int kEscape = 0x1b;
  constexpr int kBell = 0x07;
  constexpr int kC1Sequence = 0x9b;  // ESC [ in one byte
  if (State == Text::Plain && c == kC1Sequence) {
    State = Text::Sequence;
    return;
  }
  c &= 0x7f;
  switch (State) {
    case Text::Plain:
      if (c == kEscape) {
        State = Text::Escape;
      } else {
        add_character(c);
      }
      break;
    case Text::Escape: State = after_escape(c); break;
    case Text::Sequence:
      if (c >= 0x40 && c <= 0x7e) State = Text::Plain;
      if (c == '\r' || c == '\n') add_character(c);  // a line end ends a sequence cut short
      break;
    case Text::String:
      if (c == kBell || c == kEscape) State = Text::Plain;
      if (c == '\r' || c == '\n') {
        State = Text::Plain;
        add_character(c);
      }
      break;
  }
}

void far_text_end() { show_line(); }

void watch_far_text(bool watching) {
  if (!watching) far_text_end();
  EchoSink = watching ? far_text_take : nullptr;
}

void reset_far_text() {
  State = Text::Plain;
  Length = 0;
  Cut = false;
  LinesShown = 0;
}

}  // namespace sender
