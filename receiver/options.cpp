#include "receiver/options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/state.h"
#include "line/state.h"
#include "line/text.h"
#include "receiver/settings.h"

namespace receiver {
namespace {

struct Option {
  char letter;
  bool takes_value;
  int low, high;  // accepted range of the value; low > high means unbounded
  void (*apply)(const char* value);
};

const Option kOptions[] = {
    {'+', false, 1, 0, [](const char*) { LocalManagement = 3; }},  // ZMAPND
    {'a', false, 1, 0, [](const char*) { ForceAscii = 1; }},
    {'b', false, 1, 0, [](const char*) { ForceBinary = 1; }},
    {'B', true, 1, 0, [](const char* v) { Baudrate = static_cast<uint32_t>(parse_decimal(v)); }},
    {'c', false, 1, 0, [](const char*) { UseCrc16 = 1; }},
    {'D', false, 1, 0, [](const char*) { DiscardOutput = 1; }},
    {'e', false, 1, 0, [](const char*) { EscapeControls = 1; }},
    {'p', false, 1, 0, [](const char*) { LocalManagement = 7; }},  // ZMPROT
    {'P', true, 1, 0, [](const char* v) {
       // A value that begins with '/' names the device itself.
       if (v[0] == '/') {
         PortDevice = v;
       } else {
         PortNumber = parse_decimal(v);
         PortDevice = nullptr;
       }
     }},
    {'q', false, 1, 0, [](const char*) { QuietMode = 1; Verbose = 0; }},
    {'t', true, 10, 1000, [](const char* v) { ReadTimeout = parse_decimal(v); }},
    {'u', false, 1, 0, [](const char*) { LowerCaseNames = 0; }},
    {'v', false, 1, 0, [](const char*) { ++Verbose; }},
    {'w', true, 1, 0, [](const char* v) { ReceiveWindow = parse_decimal(v); }},
    {'y', false, 1, 0, [](const char*) { OverwriteFiles = 1; }},
};

const Option* find_option(char letter) {
  for (const Option& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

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

// One cluster of letters; *next is the index of the next unread argument.
bool parse_cluster(char* cluster, int argc, char** argv, int* next) {
  for (char* p = cluster; *p != 0; ++p) {
    // The turned letter is read as a letter again: a second backslash turns the next.
    while (*p == '\\') {
      ++p;
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    if (*p == 0) break;
    const Option* option = find_option(*p);
    if (option == nullptr) return false;
    const char* value = "";
    if (option->takes_value) {
      if (*next >= argc) return false;
      value = argv[(*next)++];
      if (option->low <= option->high) {
        int n = parse_decimal(value);
        if (n < option->low || n > option->high) return false;
      }
    }
    option->apply(value);
  }
  return true;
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
  if (std::strncmp(name, "gw", 2) == 0) BatchMode = 1;
  if (std::strncmp(name, "gj", 2) == 0) {
    YmodemOnly = 1;
    BatchMode = 1;
  }
}

ParseResult parse_arguments(int argc, char** argv, const char** file_name, int* file_count) {
  *file_name = nullptr;
  *file_count = 0;
  int next = 1;
  while (next < argc) {
    char* arg = argv[next++];
    if (arg[0] == '-') {
      if (!parse_cluster(arg + 1, argc, argv, &next)) return ParseResult::Usage;
    } else if (*file_name == nullptr && arg[0] != 0) {
      *file_name = arg;
      *file_count = argc - (next - 1);
    }
  }
  if (*file_count > 1) return ParseResult::Usage;
  if (BatchMode != 0 && *file_count > 0) return ParseResult::Usage;
  return ParseResult::Run;
}

void write_usage() {
  for (const char* line : kUsage) std::fputs(line, stderr);
  std::fprintf(stderr, "%s %s\n", Progname, kVersion);
}

void print_usage() {
  write_usage();
  std::exit(0);
}

}  // namespace receiver
