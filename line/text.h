// SPDX-License-Identifier: MIT
// Small text helpers shared by both programs' start-up.
#pragma once

#include <cstdint>

// Signed decimal as the C library's atoi reads it: leading blanks, an optional
// sign, digits up to the first other character; no number reads as 0.
// Values beyond the range of int saturate instead of overflowing.
int parse_decimal(const char* text);
// Position of the first occurrence of `pattern` in `text`, or nullptr.  An
// empty `text` yields nullptr; an empty `pattern` in a non-empty text yields
// its start.
const char* find_substring(const char* text, const char* pattern);

// A SHELL value that names a restricted shell: it contains "rsh" or "rksh",
// or its last component is "rbash" or "rzsh".
bool is_restricted_shell(const char* shell);
// A name that restricted mode forbids: it contains "../" anywhere, or it
// begins with '/' and does not begin with the public spool directory
// "/usr/spool/uucppublic".
bool restricted_name_violation(const char* name);
