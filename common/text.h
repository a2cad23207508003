// SPDX-License-Identifier: MIT
// Small text helpers shared by both programs' start-up.
#pragma once

// Signed decimal as the C library's atoi reads it: leading blanks, an optional
// sign, digits up to the first other character; no number reads as 0.
// Values beyond the range of int saturate instead of overflowing.
int parse_decimal(const char* text);
// Position of the first occurrence of `pattern` in `text`, or nullptr.  An
// empty `text` yields nullptr; an empty `pattern` in a non-empty text yields
// its start.
const char* find_substring(const char* text, const char* pattern);
