// SPDX-License-Identifier: MIT
#include "receiver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/version.h"
#include "frame/state.h"
#include "frame/vocabulary.h"
#include "line/line_options.h"
#include "line/state.h"
#include "receiver/settings.h"

namespace receiver {
namespace {

// Turns the name the program was started under and its command line into the receiver's global
// settings, and prints the usage, help and version texts. The name is read first, because
// parse_arguments consults the BatchMode it may set when judging file operands. The shared
// command-line parser is given the option table, whose handlers write straight into the settings,
// so a later handler overwrites what an earlier one stored.
constexpr int kAny = 0;  // with low 1: a value is taken unbounded

// Both parameters deduce Setting, so a table entry compiles only if its value has exactly the
// setting's type.
template <typename Setting>
OptionStep set_and_continue(Setting* setting, Setting value) {
  *setting = value;
  return OptionStep::Next;
}

const OptionSpec kOptions[] = {
    {'+', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&LocalManagement, ZMAPND); }},
    {'a', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&ForceAscii, true); }},
    {'b', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&ForceBinary, true); }},
    {'B', true, 1, kAny, set_rate_option},
    {'c', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&UseCrc16, true); }},
    {'D', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&DiscardOutput, true); }},
    {'e', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&EscapeControls, 1); }},
    {'p', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&LocalManagement, ZMPROT); }},
    {'P', true, 1, kAny, set_port_option},
    {'R', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&RefuseCommands, true); }},
    {'q', false, 1, kAny,
     [](const OptionValue&) {
       QuietMode = true;
       Verbose = 0;
       return OptionStep::Next;
     }},
    {'t', true, 10, 1000, [](const OptionValue& v) { return set_and_continue(&ReadTimeout, v.number); }},
    {'u', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&LowerCaseNames, false); }},
    {'v', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&Verbose, Verbose + 1); }},
    {'w', true, 1, kAny, [](const OptionValue& v) { return set_and_continue(&ReceiveWindow, v.number); }},
    {'y', false, 1, kAny, [](const OptionValue&) { return set_and_continue(&OverwriteFiles, true); }},
};

// Long options, beyond the letters.
const LongOptionSpec kLongOptions[] = {
    {"create-dirs", false, [](const OptionValue&) { return set_and_continue(&CreateDirectories, true); }},
    {"output-dir", true,
     [](const OptionValue& v) {
       if (v.text[0] == 0) return OptionStep::Usage;
       OutputDirectory = v.text;
       return OptionStep::Next;
     }},
};

const char* const kUsage[] = {
    "Usage:  gw [-abeuvy]        (ZMODEM)\n",
    "or  gj [-abuvy]     (YMODEM)\n",
    "or  gf [-abcv] file (XMODEM or XMODEM-1k)\n",
    "      -a ASCII transfer (strip CR)\n",
    "      -b Binary transfer for all files\n",
    "      -B baudrate\n",
    "      -c Use 16 bit CRC (XMODEM)\n",
    "      -e Escape control characters  (ZMODEM)\n",
    "      -P Port\n",
    "      -v Verbose more v's give more info\n",
    "      -y Yes, clobber existing file if any\n",
};

// What --help adds to the usage text, in place of its old version line.
const char* const kHelpEnd[] = {
    "      --create-dirs Make the missing directories of a name (always with -P -)\n",
    "      --output-dir DIR Receive into DIR\n",
    "      --help Print this text\n",
    "      --version Print the version\n",
    "See the manual page gw(1) for every option: man gw\n",
};

}  // namespace

// Only the first two characters are compared, so a longer name starting with "gw" counts too. A
// name matching neither prefix leaves BatchMode as it was, which is what lets a file operand
// through later.
void parse_invocation_name(const char* argv0) {
  bool verbose_prefix = false;
  const char* name = invocation_name(argv0, &verbose_prefix);
  if (verbose_prefix) Verbose = 1;
  Progname = name;
  if (std::strncmp(name, "gw", 2) == 0) BatchMode = true;
  if (std::strncmp(name, "gj", 2) == 0) {
    YmodemOnly = true;
    BatchMode = true;
  }
}

ParseResult parse_arguments(int argc, char** argv, const char** file_name, int* file_count) {
  *file_name = nullptr;
  *file_count = 0;
  const CommandLineRules rules = {kOptions, sizeof kOptions / sizeof kOptions[0], false, kLongOptions,
                                  sizeof kLongOptions / sizeof kLongOptions[0]};
  int first = 0;
  switch (parse_command_line(argc, argv, rules, &first)) {
    case CommandLineResult::Help: return ParseResult::Help;
    case CommandLineResult::Version: return ParseResult::Version;
    case CommandLineResult::Usage:
    case CommandLineResult::Stopped: return ParseResult::Usage;
    case CommandLineResult::Run: break;
  }
  if (first != 0) {
    *file_name = argv[first];
    *file_count = argc - first;
  }
  if (*file_count > 1) return ParseResult::Usage;
  if (BatchMode && *file_count > 0) return ParseResult::Usage;
  // In helper mode a sender of this system sends the names of a tree
  // (kw --recursive, kw -f): their directories are made.
  if (HelperMode) CreateDirectories = true;
  return ParseResult::Run;
}

// Goes to stderr, unlike the requested help and version texts, which go to stdout.
int print_usage() {
  for (const char* line : kUsage) std::fputs(line, stderr);
  std::fprintf(stderr, "%s %s\n", Progname, kVersion);
  return 0;
}

int print_help() {
  for (const char* line : kUsage) std::fputs(line, stdout);
  for (const char* line : kHelpEnd) std::fputs(line, stdout);
  return 0;
}

int print_version() {
  std::printf("%s %s\n", Progname, kProjectVersion);
  return 0;
}

}  // namespace receiver
