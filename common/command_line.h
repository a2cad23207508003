// SPDX-License-Identifier: MIT
// Command-line parsing shared by both programs: the invocation name, and
// clusters of option letters driven by each program's table.
//
// An argument beginning with '-' is a cluster of letters read left to right.
// A letter that takes a value takes the next whole argument, and the rest of
// the cluster is still read afterwards (-Bv 2400 is -B 2400 -v).  A '\'
// turns the next letter of the cluster into upper case in place, and that
// letter is then read as a letter again (so a second '\' applies too); a '\'
// that ends its cluster is a malformed command line.
//
// The two whole words "--help" and "--version" are recognised wherever a
// cluster may stand (not as the value of a letter, and not "--help=x" or
// "--he"): the first one met ends the reading, so a malformed letter before
// it still counts as malformed and nothing after it is looked at.  A
// program's long options ("--name", from its table of them) stand there too,
// whole words as well; one that takes a value takes it after a '=' in the
// same word ("--name=value") or as the next whole argument ("--name
// value").  Any other word that begins with "--" is a malformed command
// line.
#pragma once

#include <cstddef>

enum class OptionStep {
  Next,   // go on with the next letter
  Usage,  // malformed: the caller prints the usage text
  Stop,   // stop parsing here (the letter started something that ends the program)
};

struct OptionValue {
  const char* text;  // the value argument as given ("" for letters without one)
  int number;        // the text read as a signed decimal, as atoi reads it
  bool last;         // the value is the last argument of the command line
};

struct OptionSpec {
  char letter;
  bool takes_value;
  int low, high;  // accepted range of the number; low > high: any number
  OptionStep (*apply)(const OptionValue& value);
};

enum class CommandLineResult {
  Run,      // every argument read
  Usage,    // a malformed letter or value
  Stopped,  // a letter's action asked to stop (OptionStep::Stop)
  Help,     // "--help"
  Version,  // "--version"
};

struct LongOptionSpec {
  const char* name;  // without the leading "--"
  bool takes_value;
  OptionStep (*apply)(const OptionValue& value);
};

struct CommandLineRules {
  const OptionSpec* options;
  std::size_t option_count;
  bool dash_alone_is_operand;  // "-" alone: an operand (file name) rather than an empty cluster
  const LongOptionSpec* long_options = nullptr;
  std::size_t long_option_count = 0;
};

// Reads argv[1..argc-1] by `rules`.  *first_operand is the index of the
// first non-empty argument that is not a cluster, or 0 when there is none;
// later operands are not looked at.  Stops at the first malformed letter and
// at the first "--help" or "--version".
[[nodiscard]] CommandLineResult parse_command_line(int argc, char** argv, const CommandLineRules& rules,
                                                   int* first_operand);

// The program's name from argv[0]: leading '-' skipped (a login shell's
// dash), only what follows the last '/' (no other separator), and a leading
// 'v' dropped, which sets *verbose_prefix.  Points into argv0.
const char* invocation_name(const char* argv0, bool* verbose_prefix);
