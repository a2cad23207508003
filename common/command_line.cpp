// SPDX-License-Identifier: MIT
#include "common/command_line.h"

#include <cctype>
#include <cstring>

#include "common/text.h"

namespace {

// Walks the arguments once from left to right, sorting each into a cluster, a whole word or an
// operand. A cluster's letters are looked up in the caller's table and their actions run at once,
// so those already run stay in effect when a later letter is malformed. The outer loop and the
// cluster reader share one index, so a value taken by a letter is not read again as an operand.
const OptionSpec* find_option(const CommandLineRules& rules, char letter) {
  for (std::size_t i = 0; i < rules.option_count; ++i) {
    if (rules.options[i].letter == letter) return &rules.options[i];
  }
  return nullptr;
}

// One cluster (the letters after the '-'); *next is the index of the next
// unread argument.
OptionStep parse_cluster(char* cluster, int argc, char** argv, const CommandLineRules& rules, int* next) {
  for (char* p = cluster; *p != 0; ++p) {
    while (*p == '\\') {
      if (p[1] == 0) return OptionStep::Usage;
      // The upper-case letter is written into argv itself, so the strings must be writable: "\b"
      // is looked up as 'B'.
      ++p;
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    const OptionSpec* option = find_option(rules, *p);
    if (option == nullptr) return OptionStep::Usage;
    OptionValue value{"", 0, false};
    if (option->takes_value) {
      if (*next >= argc) return OptionStep::Usage;
      // Tested before the index moves on. In "-ab 5 6", with both letters taking values, a gets 5
      // and b gets 6, and only b sees last set.
      value.last = *next == argc - 1;
      value.text = argv[(*next)++];
      value.number = parse_decimal(value.text);
      if (option->low <= option->high && (value.number < option->low || value.number > option->high)) {
        return OptionStep::Usage;
      }
    }
    OptionStep step = option->apply(value);
    if (step != OptionStep::Next) return step;
  }
  return OptionStep::Next;
}

// The long option `word` (after its "--") names, or nullptr; *value points
// at what follows its '=', or is nullptr when there is none.
const LongOptionSpec* find_long_option(const CommandLineRules& rules, const char* word, const char** value) {
  const char* equals = std::strchr(word, '=');
  std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - word) : std::strlen(word);
  *value = equals != nullptr ? equals + 1 : nullptr;
  for (std::size_t i = 0; i < rules.long_option_count; ++i) {
    const char* name = rules.long_options[i].name;
    if (std::strlen(name) == length && std::strncmp(name, word, length) == 0) return &rules.long_options[i];
  }
  return nullptr;
}

// A long option and its value; *next is the index of the next unread
// argument.
OptionStep parse_long(const char* word, int argc, char** argv, const CommandLineRules& rules, int* next) {
  const char* text = nullptr;
  const LongOptionSpec* option = find_long_option(rules, word, &text);
  if (option == nullptr || (!option->takes_value && text != nullptr)) return OptionStep::Usage;
  OptionValue value{"", 0, false};
  if (option->takes_value) {
    if (text == nullptr) {
      if (*next >= argc) return OptionStep::Usage;
      value.last = *next == argc - 1;
      text = argv[(*next)++];
    } else {
      value.last = *next == argc;
    }
    value.text = text;
    value.number = parse_decimal(text);
  }
  return option->apply(value);
}

// What an argument that is not an option's value is.
enum class Word {
  Cluster,  // '-' and letters
  Help,     // "--help"
  Version,  // "--version"
  Long,     // "--" and a word: a long option, or a malformed command line
  Operand,  // anything else (a file name; empty, or "-" where it is one)
};

Word word_of(const char* arg, const CommandLineRules& rules) {
  if (arg[0] != '-' || (arg[1] == 0 && rules.dash_alone_is_operand)) return Word::Operand;
  if (std::strcmp(arg, "--help") == 0) return Word::Help;
  if (std::strcmp(arg, "--version") == 0) return Word::Version;
  if (arg[1] == '-' && arg[2] != 0) return Word::Long;
  return Word::Cluster;
}

CommandLineResult result_of(OptionStep step) {
  switch (step) {
    case OptionStep::Next: return CommandLineResult::Run;
    case OptionStep::Usage: return CommandLineResult::Usage;
    case OptionStep::Stop: return CommandLineResult::Stopped;
  }
  return CommandLineResult::Usage;
}

}  // namespace

CommandLineResult parse_command_line(int argc, char** argv, const CommandLineRules& rules, int* first_operand) {
  *first_operand = 0;
  int next = 1;
  while (next < argc) {
    char* arg = argv[next++];
    switch (word_of(arg, rules)) {
      case Word::Cluster: {
        CommandLineResult r = result_of(parse_cluster(arg + 1, argc, argv, rules, &next));
        if (r != CommandLineResult::Run) return r;
        break;
      }
      case Word::Long: {
        CommandLineResult r = result_of(parse_long(arg + 2, argc, argv, rules, &next));
        if (r != CommandLineResult::Run) return r;
        break;
      }
      case Word::Help: return CommandLineResult::Help;
      case Word::Version: return CommandLineResult::Version;
      case Word::Operand:
        if (*first_operand == 0 && arg[0] != 0) *first_operand = next - 1;
        break;
    }
  }
  return CommandLineResult::Run;
}

const char* invocation_name(const char* argv0, bool* verbose_prefix) {
  while (*argv0 == '-') ++argv0;
  const char* slash = std::strrchr(argv0, '/');
  const char* name = slash != nullptr ? slash + 1 : argv0;
  *verbose_prefix = *name == 'v';
  // "-/bin/vab" gives "ab" with the flag set; a bare "v" gives an empty name.
  if (*verbose_prefix) ++name;
  return name;
}
