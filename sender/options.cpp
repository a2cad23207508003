#include "sender/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/state.h"
#include "line/state.h"
#include "line/text.h"
#include "sender/settings.h"

namespace sender {
namespace {

enum class Step { Next, Usage, TransparencyTest };

// What the letter does with its value (0 for letters that take none).
using Apply = Step (*)(int value, const char* text);

struct Option {
  char letter;
  bool takes_value;
  int low, high;  // accepted range of the value; low > high means unbounded
  Apply apply;
};

Step set_window(int value, const char*) {
  Txwindow = static_cast<uint32_t>(value);
  if (Txwindow < 256) Txwindow = 256;
  Txwindow = (Txwindow / 64) * 64;
  Txwspac = static_cast<int>(Txwindow / 4);
  if (SubpacketLimit > Txwspac || (SubpacketLimit == 0 && Txwspac < 1024)) SubpacketLimit = Txwspac;
  return Step::Next;
}

Step quiet() {
  QuietMode = 1;
  Verbose = 0;
  return Step::Next;
}

Step full_path() {
  SendFullPath = 1;
  return Step::Next;
}

const Option kOptions[] = {
    {'+', false, 1, 0, [](int, const char*) { ManageOption = 3; return Step::Next; }},
    {'a', false, 1, 0, [](int, const char*) { ConvOption = 2; AsciiMode = 1; return Step::Next; }},
    {'b', false, 1, 0, [](int, const char*) { ConvOption = 1; return Step::Next; }},
    {'B', true, 1, 0, [](int v, const char*) { Baudrate = static_cast<uint32_t>(v); return Step::Next; }},
    {'C', true, 1, 0, [](int v, const char*) { CommandTries = v; return Step::Next; }},
    {'d', false, 1, 0, [](int, const char*) { ++DotsToSlashes; return full_path(); }},
    {'e', false, 1, 0, [](int, const char*) { EscapeControls = 1; return Step::Next; }},
    {'f', false, 1, 0, [](int, const char*) { return full_path(); }},
    {'k', false, 1, 0, [](int, const char*) { blklen = 1024; return Step::Next; }},
    {'L', true, 24, 1024, [](int v, const char*) { SubpacketLimit = v; return Step::Next; }},
    {'l', true, 32, 1024, [](int v, const char*) { Tframlen = v; return Step::Next; }},
    {'N', false, 1, 0, [](int, const char*) { ManageOption = 1; return Step::Next; }},
    {'n', false, 1, 0, [](int, const char*) { ManageOption = 5; return Step::Next; }},
    {'o', false, 1, 0, [](int, const char*) { WantCrc32 = 0; return Step::Next; }},
    {'P', true, 1, 0, [](int v, const char* text) {
       // A value that begins with '/' names the device itself.
       if (text[0] == '/') PortDevice = text; else PortNumber = v, PortDevice = nullptr;
       return Step::Next;
     }},
    {'p', false, 1, 0, [](int, const char*) { ManageOption = 7; return Step::Next; }},
    {'q', false, 1, 0, [](int, const char*) { return quiet(); }},
    {'r', false, 1, 0, [](int, const char*) { ConvOption = 3; return quiet(); }},
    {'T', false, 1, 0, [](int, const char*) { return ++InterruptTest == 2 ? Step::TransparencyTest : Step::Next; }},
    {'t', true, 10, 1000, [](int v, const char*) { ReadTimeout = v; return Step::Next; }},
    {'u', false, 1, 0, [](int, const char*) { ++DeleteAfterSend; return Step::Next; }},
    {'v', false, 1, 0, [](int, const char*) { ++Verbose; return Step::Next; }},
    {'w', true, 1, 0, set_window},
    {'X', false, 1, 0, [](int, const char*) { ++XmodemMode; return Step::Next; }},
    {'Y', false, 1, 0, [](int, const char*) { SkipIfAbsent = 1; ManageOption = 4; return Step::Next; }},
    {'y', false, 1, 0, [](int, const char*) { ManageOption = 4; return Step::Next; }},
};

const Option* find_option(char letter) {
  for (const Option& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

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
static_assert(sizeof kUsage / sizeof kUsage[0] == 32, "the usage text has 32 lines");

// -c and -i: the command must be the last argument.
Step take_command(int argc, int value_index, char** argv, int ack) {
  if (value_index != argc - 1) return Step::Usage;
  if (ack) CommandAckFlag = 1;
  CommandMode = 1;
  CommandText = argv[value_index];
  return Step::Next;
}

// Handles one cluster; *next is the index of the next unread argument.
Step parse_cluster(int argc, char** argv, int* next) {
  const char* cluster = argv[*next - 1] + 1;
  for (const char* p = cluster; *p != 0; ++p) {
    char letter = *p;
    if (letter == '\\') {
      if (p[1] == 0) return Step::Usage;
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*++p)));
    }
    if (letter == 'c' || letter == 'i') {
      if (*next >= argc) return Step::Usage;
      Step step = take_command(argc, (*next)++, argv, letter == 'i');
      if (step != Step::Next) return step;
      continue;
    }
    const Option* option = find_option(letter);
    if (option == nullptr) return Step::Usage;
    int value = 0;
    const char* text = "";
    if (option->takes_value) {
      if (*next >= argc) return Step::Usage;
      text = argv[(*next)++];
      value = parse_decimal(text);
      if (option->low <= option->high && (value < option->low || value > option->high)) return Step::Usage;
    }
    Step step = option->apply(value, text);
    if (step != Step::Next) return step;
  }
  return Step::Next;
}

}  // namespace

void parse_invocation_name(const char* argv0) {
  while (*argv0 == '-') ++argv0;
  const char* slash = std::strrchr(argv0, '/');
  const char* name = slash != nullptr ? slash + 1 : argv0;
  if (*name == 'v') {
    Verbose = 1;
    ++name;
  }
  Progname = name;
  if (std::strncmp(name, "kj", 2) == 0) {
    YmodemMode = 1;
    blklen = 1024;
  }
  if (std::strncmp(name, "kf", 2) == 0) XmodemMode = 1;
}

ParseResult parse_arguments(int argc, char** argv) {
  if (argc < 2) return ParseResult::Usage;
  int next = 1;
  while (next < argc) {
    char* arg = argv[next++];
    if (arg[0] == '-' && arg[1] != 0) {
      Step step = parse_cluster(argc, argv, &next);
      if (step == Step::Usage) return ParseResult::Usage;
      if (step == Step::TransparencyTest) return ParseResult::TransparencyTest;
    } else if (FileList == nullptr && arg[0] != 0) {
      FileList = argv + next - 1;
      FileCount = argc - (next - 1);
    }
  }
  if (FileList == nullptr && CommandMode == 0 && InterruptTest == 0) return ParseResult::Usage;
  return ParseResult::Run;
}

void write_usage() {
  for (const char* line : kUsage) std::fprintf(stderr, "%s\n", line);
  std::fprintf(stderr, "%s\n", kVersion);
}

void print_usage() {
  write_usage();
  std::exit(0);
}

}  // namespace sender
