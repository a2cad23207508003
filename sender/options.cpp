// SPDX-License-Identifier: MIT
#include "sender/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/version.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/diag.h"
#include "line/line_options.h"
#include "line/state.h"
#include "sender/limits.h"
#include "sender/settings.h"

namespace sender {
namespace {

// -w: the window, its ZCRCQ spacing, and a subpacket limit that fits them
// (sender/limits.h); a -L given later overrides that limit.
OptionStep set_window(const OptionValue& v) {
  using namespace sender_limits;
  Txwindow = static_cast<uint32_t>(v.number);
  // The order matters: the value is raised to the minimum first, then the integer division drops
  // any remainder, so the window ends as a whole multiple of kWindowStep.
  if (Txwindow < kSmallestWindow) Txwindow = kSmallestWindow;
  Txwindow = (Txwindow / kWindowStep) * kWindowStep;
  Txwspac = static_cast<int>(Txwindow / kAckRequestsPerWindow);
  // A subpacket must not run past the distance between two acknowledgement requests. With a
  // spacing of 512 and no -L, the limit becomes 512; an earlier -L 1024 is cut to 512 and an
  // earlier -L 256 stays. With a spacing of 2048 and no -L, it stays 0, no limit, since no
  // subpacket is longer than kLongBlock.
  if (SubpacketLimit > Txwspac || (SubpacketLimit == 0 && Txwspac < kLongBlock)) SubpacketLimit = Txwspac;
  return OptionStep::Next;
}

// Shared by -q and -r. Verbose is assigned, not lowered, so each -v given before is forgotten,
// while a -v given after counts up from kQuiet.
OptionStep quiet() {
  QuietMode = true;
  Verbose = kQuiet;
  return OptionStep::Next;
}

// ManageOption holds one value, so the last of these options on the command line wins. Returning
// Next lets the table rows pass the result straight on.
OptionStep manage(int option) {
  ManageOption = option;
  return OptionStep::Next;
}

// -c and -i: the command must be the last argument.
OptionStep take_command(const OptionValue& v) {
  // Anything after the command is a usage error, so a command of several words has to be quoted
  // into one argument.
  if (!v.last) return OptionStep::Usage;
  CommandMode = true;
  // Only the pointer is kept; the argument text has to outlive the sending of the command.
  CommandText = v.text;
  return OptionStep::Next;
}

constexpr int kAny = 0;  // with low 1: a value is taken unbounded
using sender_limits::kLongestReadTimeout;
using sender_limits::kShortestReadTimeout;
using sender_limits::kSmallestFrameLimit;
using sender_limits::kSmallestSubpacketLimit;

// Each row gives the letter, whether it takes a value, the lowest and highest value, and the
// action. Actions write the settings directly as options are met, so where two options touch the
// same setting their order decides. An action's return value tells the parser whether to go on.
const OptionSpec kOptions[] = {
    {'+', false, 1, kAny, [](const OptionValue&) { return manage(ZMAPND); }},
    {'a', false, 1, kAny,
     [](const OptionValue&) {
       // ConvOption is shared with -b and -r; the last one given decides it.
       ConvOption = ZCNL;
       AsciiMode = true;
       return OptionStep::Next;
     }},
    {'b', false, 1, kAny,
     [](const OptionValue&) {
       ConvOption = ZCBIN;
       return OptionStep::Next;
     }},
    {'B', true, 1, kAny, set_rate_option},
    {'C', true, 1, kAny,
     [](const OptionValue& v) {
       CommandTries = v.number;
       return OptionStep::Next;
     }},
    {'c', true, 1, kAny, take_command},
    {'d', false, 1, kAny,
     [](const OptionValue&) {
       // Implies -f, so the name whose dots become slashes keeps its directories as well.
       ++DotsToSlashes;
       SendFullPath = true;
       return OptionStep::Next;
     }},
    {'e', false, 1, kAny,
     [](const OptionValue&) {
       EscapeControls = 1;
       return OptionStep::Next;
     }},
    {'f', false, 1, kAny,
     [](const OptionValue&) {
       SendFullPath = true;
       return OptionStep::Next;
     }},
    {'i', true, 1, kAny,
     [](const OptionValue& v) {
       // The same as -c but for this flag; take_command's result is passed on, so -i too is
       // refused when its command is not the last argument.
       CommandAckFlag = ZCACK1;
       return take_command(v);
     }},
    {'k', false, 1, kAny,
     [](const OptionValue&) {
       blklen = kLongBlock;
       return OptionStep::Next;
     }},
    {'L', true, kSmallestSubpacketLimit, kLongBlock,
     [](const OptionValue& v) {
       // Order counts against -w: where the window's spacing is 512, -L 1024 before -w ends as
       // 512, but after -w it stays 1024.
       SubpacketLimit = v.number;
       return OptionStep::Next;
     }},
    {'l', true, kSmallestFrameLimit, kLongBlock,
     [](const OptionValue& v) {
       Tframlen = v.number;
       return OptionStep::Next;
     }},
    {'N', false, 1, kAny, [](const OptionValue&) { return manage(ZMNEWL); }},
    {'n', false, 1, kAny, [](const OptionValue&) { return manage(ZMNEW); }},
    {'o', false, 1, kAny,
     [](const OptionValue&) {
       WantCrc32 = false;
       return OptionStep::Next;
     }},
    {'P', true, 1, kAny, set_port_option},
    {'p', false, 1, kAny, [](const OptionValue&) { return manage(ZMPROT); }},
    {'q', false, 1, kAny,
     [](const OptionValue&) {
       // Set here and not in quiet(), because -r shares that function and must not look like -q.
       QuietAsked = true;
       return quiet();
     }},
    {'r', false, 1, kAny,
     [](const OptionValue&) {
       ConvOption = ZCRESUM;
       return quiet();
     }},
    {'S', false, 1, kAny,
     [](const OptionValue&) {
       StreamWanted = true;
       return OptionStep::Next;
     }},
    {'T', false, 1, kAny,
     [](const OptionValue&) { return ++InterruptTest == 2 ? OptionStep::Stop : OptionStep::Next; }},
    {'t', true, kShortestReadTimeout, kLongestReadTimeout,
     [](const OptionValue& v) {
       ReadTimeout = v.number;
       return OptionStep::Next;
     }},
    {'u', false, 1, kAny,
     [](const OptionValue&) {
       ++DeleteAfterSend;
       return OptionStep::Next;
     }},
    {'v', false, 1, kAny,
     [](const OptionValue&) {
       ++Verbose;
       return OptionStep::Next;
     }},
    {'w', true, 1, kAny, set_window},
    {'X', false, 1, kAny,
     [](const OptionValue&) {
       ++XmodemMode;
       return OptionStep::Next;
     }},
    {'Y', false, 1, kAny,
     [](const OptionValue&) {
       // Kept apart from ManageOption: a later -n replaces ZMCLOB but leaves this flag set.
       SkipIfAbsent = true;
       return manage(ZMCLOB);
     }},
    {'y', false, 1, kAny, [](const OptionValue&) { return manage(ZMCLOB); }},
};

// Long options, beyond the letters.
const LongOptionSpec kLongOptions[] = {
    {"recursive", false,
     [](const OptionValue&) {
       SendTrees = true;
       return OptionStep::Next;
     }},
};

// Printed by both print_usage and print_help, so a change shows on standard error and on standard
// output.
const char* const kUsage[] = {
    "Send file(s) with ZMODEM/YMODEM/XMODEM Protocol",
    "   (Y) = Option applies to YMODEM only",
    "   (Z) = Option applies to ZMODEM only",
    "Usage: kw [-2+abdefkLlNnquvwYy] [-] file ...",
    "   kw [-2Ceqv] -c COMMAND",
    "   kj [-2adfkquv] [-] file ...",
    "   kf [-2akquv] [-] file",
    "   + Append to existing destination file (Z)",
    "   a (ASCII) change NL to CR/LF",
    "   b Binary file transfer override",
    "   B baudrate",
    "   c send COMMAND (Z)",
    "   d Change '.' to '/' in pathnames (Y/Z)",
    "   e Escape all control characters (Z)",
    "   f send Full pathname (Y/Z)",
    "   i send COMMAND, ack Immediately (Z)",
    "   k Send 1024 byte packets (Y)",
    "   L N Limit subpacket length to N bytes (Z)",
    "   l N Limit frame length to N bytes (l>=L) (Z)",
    "   n send file if source newer (Z)",
    "   N send file if source newer or longer (Z)",
    "   o Use 16 bit CRC instead of 32 bit CRC (Z)",
    "   p Protect existing destination file (Z)",
    "   P Port",
    "   r Resume/Recover interrupted file transfer (Z)",
    "   q Quiet (no progress reports)",
    "   u Unlink file after transmission",
    "   v Verbose - provide debugging information",
    "   w N Window is N bytes (Z)",
    "   Y Yes, overwrite existing file, skip if not present at gf (Z)",
    "   y Yes, overwrite existing file (Z)",
    "- as pathname sends standard input as sPID.kw or environment ONAME",
};
// A forgotten comma would silently join two neighbouring strings into one entry; the count turns
// that into a build error. Adding or removing a line means changing the number here.
static_assert(sizeof kUsage / sizeof kUsage[0] == 32, "the usage text has 32 lines");

// What --help adds to the usage text, in place of its old version line.
const char* const kHelpEnd[] = {
    "   --recursive Send the files under each directory named (Y/Z)",
    "   --help Print this text",
    "   --version Print the version",
    "See the manual page kw(1) for every option: man kw",
};

}  // namespace

// Has to run before parse_arguments: the assignments here would overwrite what the options
// counted. Started as vkf, Verbose and XmodemMode are both 1, and a following -v or -X raises its
// own to 2.
void parse_invocation_name(const char* argv0) {
  bool verbose_prefix = false;
  const char* name = invocation_name(argv0, &verbose_prefix);
  if (verbose_prefix) Verbose = 1;
  // Stores a pointer, not a copy, so the name must stay valid for as long as messages are printed.
  Progname = name;
  // Only the first two characters are compared, so a longer name that begins with kj selects
  // YMODEM too.
  if (std::strncmp(name, "kj", 2) == 0) {
    YmodemMode = true;
    blklen = kLongBlock;
  }
  if (std::strncmp(name, "kf", 2) == 0) XmodemMode = 1;
}

// Relies on the start values of reset_sender_state(): FileList and CommandMode are only ever set
// here, not cleared, so a second parse without a reset would still see the first one's files.
ParseResult parse_arguments(int argc, char** argv) {
  if (argc < 2) return ParseResult::Usage;
  const CommandLineRules rules = {kOptions, sizeof kOptions / sizeof kOptions[0], true, kLongOptions,
                                  sizeof kLongOptions / sizeof kLongOptions[0]};
  // 0 can stand for "no file argument" because index 0 is the program's own name.
  int first_file = 0;
  switch (parse_command_line(argc, argv, rules, &first_file)) {
    case CommandLineResult::Usage: return ParseResult::Usage;
    // The second T returns Stop from its table row, which ends the parse at once; arguments after
    // it are not read.
    case CommandLineResult::Stopped: return ParseResult::TransparencyTest;
    case CommandLineResult::Help: return ParseResult::Help;
    case CommandLineResult::Version: return ParseResult::Version;
    case CommandLineResult::Run: break;
  }
  // For "kw -b -v one two", argc is 5 and first_file is 3, so FileList points at "one" and
  // FileCount is 2.
  if (first_file != 0) {
    FileList = argv + first_file;
    FileCount = argc - first_file;
  }
  // With no file there must be something else to do: a command, or a single -T, which leaves
  // InterruptTest at 1.
  if (FileList == nullptr && !CommandMode && InterruptTest == 0) return ParseResult::Usage;
  return ParseResult::Run;
}

// Leaves out kHelpEnd, so the long options appear only with --help.
int print_usage() {
  for (const char* line : kUsage) std::fprintf(stderr, "%s\n", line);
  std::fprintf(stderr, "%s\n", kVersion);
  return 0;
}

int print_help() {
  for (const char* line : kUsage) std::printf("%s\n", line);
  for (const char* line : kHelpEnd) std::printf("%s\n", line);
  return 0;
}

// Progname is "kw" until parse_invocation_name has run; called after it, a program started as kj
// names itself kj.
int print_version() {
  std::printf("%s %s\n", Progname, kProjectVersion);
  return 0;
}

}  // namespace sender
