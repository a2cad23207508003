// SPDX-License-Identifier: MIT
// The receiver's command line: invocation name, options, usage text.
#pragma once

namespace receiver {

constexpr const char* kVersion = "2.03 05-17-88";

enum class ParseResult {
  Run,      // settings complete
  Usage,    // malformed command line: usage text, status 0
  Help,     // "--help" (common/command_line.h): print_help, status 0
  Version,  // "--version": print_version, status 0
};

// Skips leading '-', takes what follows the last '/', a leading 'v' sets
// Verbose to 1 and is dropped; "gw..." sets BatchMode, "gj..." YmodemOnly and
// BatchMode.  Case-sensitive; any other name is the XMODEM form with a file
// name and the ZMODEM form without one.
void parse_invocation_name(const char* argv0);

// Reads the arguments after argv[0] into the settings.  *file_name is the
// first non-empty non-option argument (nullptr when none) and *file_count
// the number of arguments from it to the end.  Letters after a '\' are
// upper-cased in place in argv.  Long options: --create-dirs,
// --output-dir DIR (or --output-dir=DIR; not empty); helper mode turns
// CreateDirectories on.  Stops at the first error, or at "--help" or
// "--version".
[[nodiscard]] ParseResult parse_arguments(int argc, char** argv, const char** file_name, int* file_count);

// The usage text and the version line on standard error.  Returns the
// status the program then ends with: 0.
[[nodiscard]] int print_usage();
// --help: the usage text, the two words and where the manual page is, on
// standard output.  Returns 0.
[[nodiscard]] int print_help();
// --version: "<Progname> <project version>", one line on standard output.
// Returns 0.
[[nodiscard]] int print_version();

}  // namespace receiver
