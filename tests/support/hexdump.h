// SPDX-License-Identifier: MIT
// Byte-exact comparison for tests: on a mismatch the message shows both
// sequences in hex with a caret under the first differing byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

::testing::AssertionResult same_bytes(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual);
std::vector<uint8_t> bytes_of(const std::string& text);
