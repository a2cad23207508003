// SPDX-License-Identifier: MIT
// The sender's start-up: invocation name, options, usage text.
#pragma once

namespace sender {

constexpr const char* kVersion = "kw 2.12 05-29-88";

enum class ParseResult {
  Run,               // settings complete: go on with the transfer
  Usage,             // malformed or empty command line: print the usage text, status 0
  TransparencyTest,  // a second T was met: run the transparency test, status 0
  Help,              // "--help" (common/command_line.h): print_help, status 0
  Version,           // "--version": print_version, status 0
};

// Skips leading '-', takes what follows the last '/', a leading 'v' sets
// Verbose to 1; "kj..." selects YMODEM (blklen 1024), "kf..." XMODEM.
void parse_invocation_name(const char* argv0);

// Reads the arguments after argv[0] into the settings.  Stops at the first
// error, at the second T, or at "--help" or "--version".
[[nodiscard]] ParseResult parse_arguments(int argc, char** argv);

// The usage text and version line on standard error.  Returns the status the
// program then ends with: 0.
[[nodiscard]] int print_usage();
// --help: the usage text, the two words and where the manual page is, on
// standard output.  Returns 0.
[[nodiscard]] int print_help();
// --version: "<Progname> <project version>", one line on standard output.
// Returns 0.
[[nodiscard]] int print_version();

}  // namespace sender
