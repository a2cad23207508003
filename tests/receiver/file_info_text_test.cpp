// SPDX-License-Identifier: MIT
// The information text after the name: length, time and mode, and what does
// not parse.
#include "receiver/file_info_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Table-driven checks of how receiver::parse_file_info_text turns the text behind a file name into
// an optional length, time and mode. Each TextCase row holds one text with the flag and value
// expected for each of the three fields. The InfoTextTest body runs a row through the parser and
// compares all six members. A separate test gives the parser explicit sizes to show where reading
// ends.
struct TextCase {
  const char* name;
  const char* text;
  bool has_length;
  int64_t length;
  bool has_mtime;
  int64_t mtime;
  bool has_mode;
  uint32_t mode;
};

class InfoTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(InfoTextTest, FieldsAsRead) {
  const TextCase& c = GetParam();
  receiver::FileInfoText info = receiver::parse_file_info_text(c.text, std::strlen(c.text));
  EXPECT_EQ(info.has_length, c.has_length);
  // Values are compared even where the flag is false, so rows with 0 there also require that a
  // field not read stays zero.
  EXPECT_EQ(info.length, c.length);
  EXPECT_EQ(info.has_mtime, c.has_mtime);
  EXPECT_EQ(info.mtime, c.mtime);
  EXPECT_EQ(info.has_mode, c.has_mode);
  EXPECT_EQ(info.mode, c.mode);
}

// The time field: anything but a positive octal number that fits counts as
// no time given.
INSTANTIATE_TEST_SUITE_P(
    Times, InfoTextTest,
    ::testing::Values(
        TextCase{"AllThreeAndMore", "1234 14371573662 100644 0 3 5000", true, 1234, true, 014371573662, true, 0100644},
        TextCase{"Negative", "10 -1 644", true, 10, false, 0, true, 0644},
        TextCase{"SixtyFourBitsAllOnes", "10 1777777777777777777777 644", true, 10, false, 0, false, 0},
        TextCase{"TwentySixDigits", "10 77777777777777777777777777 644", true, 10, false, 0, false, 0},
        TextCase{"NotOctal", "10 12x 644", true, 10, false, 0, false, 0},
        TextCase{"EightIsNoOctalDigit", "10 128 644", true, 10, false, 0, false, 0},
        TextCase{"Empty", "10", true, 10, false, 0, false, 0},
        TextCase{"OnlyBlanks", "10   ", true, 10, false, 0, false, 0},
        TextCase{"Zero", "10 0 644", true, 10, false, 0, true, 0644},
        TextCase{"Year2038", "10 20000000000 644", true, 10, true, 2147483648LL, true, 0644},
        TextCase{"LargestThirtyTwoBit", "10 37777777777 644", true, 10, true, 4294967295LL, true, 0644},
        TextCase{"LargestThatFits", "10 777777777777777777777", true, 10, true, INT64_MAX, false, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// A length that cannot be read ends the parse: "12ab 1 2" yields no time or mode either, although
// 1 and 2 are valid octal. A negative length is still a number and is passed on as -5. The mode
// 777777777777 needs 36 bits, more than its 32-bit field holds, so only the mode is missing.
INSTANTIATE_TEST_SUITE_P(
    LengthsAndModes, InfoTextTest,
    ::testing::Values(TextCase{"NothingAtAll", "", false, 0, false, 0, false, 0},
                      TextCase{"NegativeLengthIsReadAsGiven", "-5 1 2", true, -5, true, 1, true, 2},
                      TextCase{"LengthWithLetters", "12ab 1 2", false, 0, false, 0, false, 0},
                      TextCase{"LengthOverflows", "99999999999999999999 1 2", false, 0, false, 0, false, 0},
                      TextCase{"ModeBeyondThirtyTwoBits", "1 1 777777777777", true, 1, true, 1, false, 0},
                      TextCase{"TabsAndNewlines", "7\t12\n644", true, 7, true, 012, true, 0644}),
    [](const auto& row) { return std::string(row.param.name); });

// The text ends at its size or at a NUL, whichever comes first.
TEST(InfoText, EndsAtTheSizeOrANul) {
  const char text[] = "123 456 777";
  // Five characters leave "123 4", so the time is octal 4, not 456, and the cut field still counts
  // as given.
  receiver::FileInfoText cut = receiver::parse_file_info_text(text, 5);
  EXPECT_TRUE(cut.has_length);
  EXPECT_EQ(cut.length, 123);
  EXPECT_TRUE(cut.has_mtime);
  EXPECT_EQ(cut.mtime, 04);
  const char with_nul[] = "123\0 456";
  // The size passed is 8 and reaches past the NUL at index 3, so only the NUL can keep 456 from
  // being read as the time.
  receiver::FileInfoText nul = receiver::parse_file_info_text(with_nul, sizeof with_nul - 1);
  EXPECT_TRUE(nul.has_length);
  EXPECT_FALSE(nul.has_mtime);
}

}  // namespace
