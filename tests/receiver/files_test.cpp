// SPDX-License-Identifier: MIT
// File information and output files on real files in a fresh directory:
// names, binary and text data, management options, times, restricted mode
// and the names the receiver refuses.
#include "receiver/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "frame/vocabulary.h"
#include "receiver/output_file.h"
#include "receiver/signal.h"
#include "tests/receiver/fixture.h"

using namespace wire;

namespace {

// The receiver keeps its options and its open output in globals, so each test sets those globals,
// offers a file through offer() or receive(), and then looks at the directory and the globals.
// Relative names such as "f" land in the directory dir_ stands for.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_all_state();
    // Set after the reset, which would otherwise have the last word. Several tests compare stderr
    // exactly, and the verbose lines "Incoming:" and "Receiving" would break them.
    Verbose = 0;
  }
  // Tests replace OutputSystem functions and set option flags without restoring them; they rely on
  // this reset to keep them from reaching the next test in the same process.
  void TearDown() override { reset_all_state(); }

  // The block as it arrives: name, NUL, information text (if any), NUL.
  int offer(const std::string& name, const char* info = nullptr) {
    block_ = text(name);
    if (info != nullptr) block_ = block_ + text(info);
    // Zero padding fills the buffer to one byte more than the longest block, 1024. The padding is
    // not counted in the length passed on below.
    block_.resize(1025, 0);
    // The length covers the name and the information text, each with its NUL: offer("f", "3")
    // passes 1 + 1 + 1 + 1 = 4. Without information it is the name and its NUL alone, so "f"
    // passes 2, and this is how the names-only cases differ from an empty information text.
    return receiver::process_file_info(block_.data(),
                                       static_cast<int>(name.size()) + 1 +
                                           (info != nullptr ? static_cast<int>(std::strlen(info)) + 1 : 0));
  }
  // Runs one whole file: offer, a single write, close. A refusal comes back as the code
  // process_file_info gave, so callers can tell ZSKIP, ERROR and REFUSED apart; otherwise the
  // result is that of closeit, where a buffered write can still fail.
  int receive(const std::string& name, const char* info, const std::string& data) {
    int r = offer(name, info);
    // A refused offer leaves no output open, so nothing may be written or closed after it.
    if (r != OK) return r;
    EXPECT_EQ(receiver::write_block(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size())), OK);
    return receiver::closeit();
  }
  InTempDir dir_;
  // A member, so the bytes handed over by pointer stay in place after offer() returns, until the
  // next offer replaces them.
  Bytes block_;
};

// One announced name with the session settings that affect it, and the local name and data mode
// that must come out.
struct NameCase {
  // Used as the suffix of the test's name, where GoogleTest takes only letters, digits and
  // underscores and wants no duplicates in the table.
  const char* name;
  const char* announced;
  const char* info;  // nullptr: names only
  int zmodem;
  int force_ascii;
  const char* stored_as;
  // Expected FileIsBinary; it also selects which stored content the test expects.
  int binary;
};

// Files is already a ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class NameTest : public Files, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameTest, FileIsCreatedUnderTheLocalName) {
  const NameCase& c = GetParam();
  ZmodemSeen = c.zmodem;
  receiver::ForceAscii = c.force_ascii;
  // The data holds a CR LF pair, so the stored bytes show the mode really used: binary keeps
  // "x\r\ny", text drops the CR and leaves "x\ny".
  ASSERT_EQ(receive(c.announced, c.info, "x\r\ny"), OK);
  // Comparing the whole directory also shows that no second file was made under the announced
  // spelling.
  EXPECT_EQ(list_directory(dir_.path()), std::set<std::string>{c.stored_as});
  EXPECT_STREQ(receiver::OutputName, c.stored_as);
  EXPECT_EQ(receiver::FileIsBinary, c.binary);
  EXPECT_EQ(read_file(c.stored_as), c.binary ? "x\r\ny" : "x\ny");
}

// Case is folded only for a name wholly in upper case, without ZMODEM and without file type bits
// in the mode: 100644 is octal and carries the regular-file bit, 644 has none. The same bits keep
// a file binary despite ForceAscii. Names without information have '/' turned into '_' and lose
// one final dot, so "a.." becomes "a.". The first row announces 1234 bytes but gets 4, and the
// close still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Names, NameTest,
    ::testing::Values(
        NameCase{.name = "YmodemUpperCaseFolded",
                 .announced = "README.TXT",
                 .info = "1234 0 0",
                 .zmodem = 0,
                 .force_ascii = 0,
                 .stored_as = "readme.txt",
                 .binary = 1},
        NameCase{.name = "MixedCaseKept",
                 .announced = "ReadMe.TXT",
                 .info = "4 0 0",
                 .zmodem = 0,
                 .force_ascii = 0,
                 .stored_as = "ReadMe.TXT",
                 .binary = 1},
        NameCase{.name = "TypeBitsKeepCaseAndBinary",
                 .announced = "README.TXT",
                 .info = "4 0 100644",
                 .zmodem = 0,
                 .force_ascii = 1,
                 .stored_as = "README.TXT",
                 .binary = 1},
        NameCase{.name = "AsciiWithoutTypeBits",
                 .announced = "notes",
                 .info = "4 0 644",
                 .zmodem = 0,
                 .force_ascii = 1,
                 .stored_as = "notes",
                 .binary = 0},
        NameCase{.name = "ZmodemNameKept",
                 .announced = "README.TXT",
                 .info = "4",
                 .zmodem = 1,
                 .force_ascii = 0,
                 .stored_as = "README.TXT",
                 .binary = 1},
        NameCase{.name = "NamesOnlyFlattened",
                 .announced = "dir/sub/name.",
                 .info = nullptr,
                 .zmodem = 1,
                 .force_ascii = 0,
                 .stored_as = "dir_sub_name",
                 .binary = 1},
        NameCase{.name = "OneTrailingDotOnly",
                 .announced = "a..",
                 .info = nullptr,
                 .zmodem = 1,
                 .force_ascii = 0,
                 .stored_as = "a.",
                 .binary = 1}),
    [](const auto& row) { return std::string(row.param.name); });

// The length is read as decimal, the time and mode as octal, which is why the expected values are
// octal literals: 14371573662 is 1676081074 seconds. The fields after the mode do not disturb the
// result.
TEST_F(Files, InformationFieldsAreRead) {
  ASSERT_EQ(offer("f", "1234 14371573662 100644 7 extra"), OK);
  EXPECT_EQ(receiver::RemainingLength, 1234);
  EXPECT_EQ(receiver::FileModTime, 014371573662L);
  EXPECT_EQ(receiver::IncomingMode, 0100644);
  EXPECT_EQ(receiver::closeit(), OK);
}

TEST_F(Files, ModificationTimeIsSetOnClose) {
  ASSERT_EQ(receive("f", "3 14371573662 0", "abc"), OK);
  struct stat st;
  ASSERT_EQ(stat("f", &st), 0);
  // The time is looked at after the close, since a buffered write flushed later than the time was
  // set would move it again.
  EXPECT_EQ(st.st_mtime, 014371573662L);
  EXPECT_EQ(st.st_size, 3);
}

TEST_F(Files, LengthOnlyKeepsTheCreationTime) {
  std::time_t before = std::time(nullptr);
  ASSERT_EQ(receive("f", "3", "abc"), OK);
  // Still the announced 3 after three bytes were stored: write_block and closeit do not count the
  // length down.
  EXPECT_EQ(receiver::RemainingLength, 3);
  EXPECT_EQ(receiver::FileModTime, 0);
  struct stat st;
  ASSERT_EQ(stat("f", &st), 0);
  // One second of slack, because the clock behind file times may lag slightly behind time().
  EXPECT_GE(st.st_mtime, before - 1);
}

// A time that does not parse is no time: the file keeps the time it was
// made, never one in 1969; a time past 2038 is set as given.
TEST_F(Files, ModificationTimeOnlyWhenItParses) {
  std::time_t before = std::time(nullptr);
  // Three ways not to parse: a negative number, an octal number beyond a signed 64-bit count, and
  // digits followed by a letter. Each must leave FileModTime at 0.
  for (const char* info : {"3 -1 0", "3 1777777777777777777777 0", "3 12x 0"}) {
    SCOPED_TRACE(info);
    ASSERT_EQ(receive("f", info, "abc"), OK);
    EXPECT_EQ(receiver::FileModTime, 0);
    struct stat st;
    ASSERT_EQ(stat("f", &st), 0);
    EXPECT_GE(st.st_mtime, before - 1);
    // Without the removal the next pass would meet an existing file, which is refused while
    // OverwriteFiles is 0.
    ASSERT_EQ(unlink("f"), 0);
  }
  // Octal 20000000000 is 2 * 8^10 = 2147483648, that is 2^31, the first second that does not fit a
  // signed 32-bit time.
  ASSERT_EQ(receive("f", "3 20000000000 0", "abc"), OK);
  struct stat st;
  ASSERT_EQ(stat("f", &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_mtime), 2147483648LL);
}

TEST_F(Files, NoInformationLeavesTheDefaults) {
  ASSERT_EQ(offer("f"), OK);
  EXPECT_EQ(receiver::RemainingLength, 2000000000L);
  // An accepted offer leaves the output open, so a test that calls offer() directly has to close
  // it.
  EXPECT_EQ(receiver::closeit(), OK);
}

TEST_F(Files, TextDataStopsAtControlZ) {
  // The sender's ZCNL alone selects text mode here; ForceAscii stays 0.
  receiver::ConversionOption = ZCNL;
  ASSERT_EQ(offer("t", "0"), OK);
  EXPECT_EQ(receiver::FileIsBinary, 0);
  // The CR is dropped, "a\nb" is stored, and 0x1a ends the text, so 'c' behind it is lost.
  // AsciiEofSeen carries that end over to the next call: "de" is dropped as well, yet both calls
  // return OK, because data after the end mark is no error.
  const uint8_t first[] = {'a', 0x0d, 0x0a, 'b', 0x1a, 'c'};
  const uint8_t second[] = {'d', 'e'};
  EXPECT_EQ(receiver::write_block(first, sizeof first), OK);
  EXPECT_EQ(receiver::write_block(second, sizeof second), OK);
  EXPECT_EQ(receiver::AsciiEofSeen, 1);
  ASSERT_EQ(receiver::closeit(), OK);
  EXPECT_EQ(read_file("t"), "a\nb");
}

TEST_F(Files, BinaryDataIsStoredUnchanged) {
  // The explicit length 6 is needed because the data holds a NUL, at which a plain C string would
  // end. With no option set the data is binary, so neither the CR nor the 0x1a has its text
  // meaning.
  std::string data("\r\n\x1a\0\xff\n", 6);
  ASSERT_EQ(receive("b", "6", data), OK);
  EXPECT_EQ(read_file("b"), data);
}

// ForceBinary wins although both the local ForceAscii and the sender's ZCNL ask for text.
TEST_F(Files, ForceBinaryOverridesTheSendersText) {
  receiver::ForceBinary = 1;
  receiver::ForceAscii = 1;
  receiver::ConversionOption = ZCNL;
  ASSERT_EQ(receive("b", "4", "a\r\nb"), OK);
  EXPECT_EQ(read_file("b"), "a\r\nb");
}

TEST_F(Files, SendersBinaryOverridesAscii) {
  receiver::ForceAscii = 1;
  // ZCBIN from the sender ranks above the local ForceAscii, so with the test before this the order
  // is ForceBinary, then the sender's binary, then the requests for text.
  receiver::ConversionOption = ZCBIN;
  ASSERT_EQ(receive("b", "4", "a\r\nb"), OK);
  EXPECT_EQ(read_file("b"), "a\r\nb");
}

// Local options and the sender's two flag bytes for a file "x" that already holds "old" and is
// offered again with "new".
struct ExistingCase {
  const char* name;
  int overwrite;         // -y
  int local_management;  // -+ 3, -p 7
  int management;        // the sender's ZF1
  int conversion;        // the sender's ZF0
  bool accepted;
  // Tells the three outcomes apart: "old" for untouched, "new" for replaced, "oldnew" for
  // appended.
  const char* content;  // of the file afterwards
};

class ExistingTest : public Files, public ::testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingTest, ManagementDecidesAboutAnExistingFile) {
  const ExistingCase& c = GetParam();
  write_file("x", "old");
  receiver::OverwriteFiles = c.overwrite;
  receiver::LocalManagement = c.local_management;
  receiver::ManagementOption = c.management;
  receiver::ConversionOption = c.conversion;
  // Only acceptance is compared, not which refusal code came back.
  EXPECT_EQ(receive("x", "3", "new") == OK, c.accepted);
  // Holds on both paths: a refused file was never opened, an accepted one has been closed.
  EXPECT_EQ(receiver::OutputFile, nullptr);
  EXPECT_EQ(read_file("x"), c.content);
}

// Appending needs -y as replacing does, while the sender's ZMCLOB replaces without it. ZMSKNOLOC
// is a flag bit in the same byte as the option, so the option has to be recognised with that bit
// set. ZCBIN turns an append into a replacement. In the last row the local ZMPROT takes the place
// of ZMCLOB altogether, so the sender's permission to overwrite is gone.
INSTANTIATE_TEST_SUITE_P(
    Management, ExistingTest,
    ::testing::Values(
        ExistingCase{.name = "RefusedByDefault",
                     .overwrite = 0,
                     .local_management = 0,
                     .management = 0,
                     .conversion = 0,
                     .accepted = false,
                     .content = "old"},
        ExistingCase{.name = "OverwrittenWithY",
                     .overwrite = 1,
                     .local_management = 0,
                     .management = 0,
                     .conversion = 0,
                     .accepted = true,
                     .content = "new"},
        ExistingCase{.name = "OverwrittenWithClobberAndSkipBit",
                     .overwrite = 0,
                     .local_management = 0,
                     .management = ZMCLOB | ZMSKNOLOC,
                     .conversion = 0,
                     .accepted = true,
                     .content = "new"},
        ExistingCase{.name = "AppendNeedsY",
                     .overwrite = 0,
                     .local_management = ZMAPND,
                     .management = 0,
                     .conversion = 0,
                     .accepted = false,
                     .content = "old"},
        ExistingCase{.name = "AppendWithY",
                     .overwrite = 1,
                     .local_management = ZMAPND,
                     .management = 0,
                     .conversion = 0,
                     .accepted = true,
                     .content = "oldnew"},
        ExistingCase{.name = "BinaryTruncatesInsteadOfAppending",
                     .overwrite = 1,
                     .local_management = ZMAPND,
                     .management = 0,
                     .conversion = ZCBIN,
                     .accepted = true,
                     .content = "new"},
        ExistingCase{.name = "ProtectReplacesTheSendersClobber",
                     .overwrite = 0,
                     .local_management = ZMPROT,
                     .management = ZMCLOB,
                     .conversion = 0,
                     .accepted = false,
                     .content = "old"}),
    [](const auto& row) { return std::string(row.param.name); });

// The receiver's -+ or -p stands in for the sender's choice file by file;
// neither it nor the session's record of the offer's flags is changed.
TEST_F(Files, LocalManagementLeavesTheOffersFlagsAsTheyCame) {
  write_file("x", "old");
  receiver::LocalManagement = ZMPROT;
  receiver::ManagementOption = ZMCLOB;
  receiver::ConversionOption = ZCNL;
  EXPECT_EQ(receive("x", "3", "new"), ZSKIP);
  EXPECT_EQ(read_file("x"), "old");
  // Were the local choice stored over the sender's flags, this would read ZMPROT and the record of
  // the offer would be lost.
  EXPECT_EQ(receiver::ManagementOption, ZMCLOB);
  EXPECT_EQ(receiver::ConversionOption, ZCNL);
  EXPECT_EQ(receiver::LocalManagement, ZMPROT);
}

// The existence test looks at the name the file is really written under.
TEST_F(Files, FoldedNameOfAnExistingFileIsRefused) {
  write_file("readme.txt", "keep");
  // The mode is 0 and the name all upper case, so the file would be written as readme.txt. A test
  // on "README.TXT" would find nothing on a case-sensitive file system and the open would then hit
  // the existing file.
  EXPECT_EQ(receive("README.TXT", "3 0 0", "new"), ZSKIP);
  EXPECT_EQ(read_file("readme.txt"), "keep");
  write_file("a_b", "keep");
  // Names-only offers are flattened, so "a/b" collides with "a_b".
  EXPECT_EQ(receive("a/b", nullptr, "new"), ZSKIP);
  EXPECT_EQ(read_file("a_b"), "keep");
}

TEST_F(Files, DiscardOutputWritesTheNullDevice) {
  receiver::DiscardOutput = 1;
  // The offer carries a modification time, so the close must succeed for the null device too.
  ASSERT_EQ(receive("gone", "3 14371573662 0", "abc"), OK);
  EXPECT_TRUE(list_directory(dir_.path()).empty());
}

TEST_F(Files, UncreatableOutputIsRefused) {
  // With information present the slash is kept, and CreateDirectories is not set, so the missing
  // "nodir" makes the open fail. That is ERROR, not the ZSKIP of an existing file.
  EXPECT_EQ(receive("nodir/file", "3", "abc"), ERROR);
  EXPECT_EQ(receiver::OutputFile, nullptr);
}

// A write that does not reach the disk fails the file when it is closed, and
// says why.
TEST_F(Files, FailedWriteFailsTheClose) {
  ASSERT_EQ(offer("full", "3"), OK);
  // Replaced after the offer, so the file itself is created normally and only the writing out
  // fails. errno is set because the message takes its text from it.
  receiver::OutputSystem.write = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  // Only the first 1024 bytes are passed on, which is the count the final message reports.
  std::string big(70000, 'z');
  (void)receiver::write_block(reinterpret_cast<const uint8_t*>(big.data()),
                              1024);  // buffered: the failure shows at the close
  testing::internal::CaptureStderr();
  EXPECT_EQ(receiver::closeit(), ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  // rfind with position 0 tests for a prefix; what follows "1024 bytes, " is left out of the
  // comparison.
  EXPECT_EQ(err.rfind("\r\ngw: cannot write full: No space left on device\r\nfile close ERROR\n\r\ngw: full: failed "
                      "(No space left on device), 1024 bytes, ",
                      0),
            0u)
      << err;
  // The failed close also gives up the stream, so a later closeit finds nothing open.
  EXPECT_EQ(receiver::OutputFile, nullptr);
}

TEST_F(Files, CloseWithoutAnOpenFileIsHarmless) { EXPECT_EQ(receiver::closeit(), OK); }

struct UnsafeCase {
  const char* name;
  // A std::string, since one row builds its name at run time and the test replaces part of
  // another.
  std::string announced;
  const char* info;
};

class UnsafeTest : public Files, public ::testing::WithParamInterface<UnsafeCase> {};

// Refused in every mode, with a message, and nothing is created anywhere.
TEST_P(UnsafeTest, NameIsRefusedAndNothingIsCreated) {
  const UnsafeCase& c = GetParam();
  std::string outside = make_temp_dir();
  std::string announced = c.announced;
  // "OUT" stands for a directory known only at run time: with /tmp/d the row "OUT/x" becomes
  // "/tmp/d/x". That place exists and is writable, so a receiver that followed the name would
  // leave a file there to be found.
  std::size_t at = announced.find("OUT");
  if (at != std::string::npos) announced.replace(at, 3, outside);
  // Overwriting is allowed, so the refusal cannot come from the test for existing files.
  receiver::OverwriteFiles = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(receive(announced, c.info, "data"), ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("refused"), std::string::npos) << err;
  EXPECT_EQ(receiver::OutputFile, nullptr);
  EXPECT_TRUE(list_directory(dir_.path()).empty());
  EXPECT_TRUE(list_directory(outside).empty());
}

// A ".." component is refused wherever it stands, even in "sub/..", which would lead no higher
// than the output directory. The 300-character name still fits the block with its information, so
// it is refused for its length and not for a missing NUL.
INSTANTIATE_TEST_SUITE_P(
    Unsafe, UnsafeTest,
    ::testing::Values(UnsafeCase{.name = "Absolute", .announced = "OUT/x", .info = "4"},
                      UnsafeCase{.name = "Climbing", .announced = "../x", .info = "4"},
                      UnsafeCase{.name = "ClimbingInside", .announced = "sub/../../x", .info = "4"},
                      UnsafeCase{.name = "DotDotAlone", .announced = "..", .info = "4"},
                      UnsafeCase{.name = "DotDotAtTheEnd", .announced = "sub/..", .info = "4"},
                      UnsafeCase{.name = "Empty", .announced = "", .info = "4"},
                      UnsafeCase{.name = "TooLong", .announced = std::string(300, 'n'), .info = "4"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Files, UnterminatedNameIsRefused) {
  // No NUL anywhere in the buffer, so a search not bounded by the length would run past its end.
  Bytes block(1025, 'n');
  testing::internal::CaptureStderr();
  EXPECT_EQ(receiver::process_file_info(block.data(), 1024), ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
  // The terminating NUL must lie within the received length.
  block[200] = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(receiver::process_file_info(block.data(), 128), ERROR);
  // Ends the capture even though the text is not looked at: GoogleTest allows one stderr capture
  // at a time.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(list_directory(dir_.path()).empty());
}

// A name is the sender's text: one with control bytes (a terminal's escape
// sequences, CR, LF, BS, DEL) is refused, and in every message the bytes
// outside printable ASCII show as '?', so they never reach the console raw.
TEST_F(Files, ControlBytesInNamesAreRefusedAndNeverShown) {
  for (const std::string name : {"a\x1b[2J\rb", "line\nbreak", "back\bspace", "del\x7f", "tab\tx"}) {
    SCOPED_TRACE(name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(receive(name, "4", "data"), ERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": file name with a control character refused"), std::string::npos) << err;
    // The message is framed by "\r\n" on both sides; cutting two characters from each end leaves
    // the part that must be printable throughout.
    for (char c : err.substr(2, err.size() - 4)) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << err;
  }
  EXPECT_TRUE(list_directory(dir_.path()).empty());
  Verbose = 1;
  const std::string accented = "caf\xc3\xa9";
  testing::internal::CaptureStderr();
  ASSERT_EQ(receive(accented, "4", "data"), OK);
  std::string err = testing::internal::GetCapturedStderr();
  // The offer had only a length, so the time and the mode are reported as 0.
  EXPECT_EQ(err.rfind("Incoming: caf?? 4 0 0\nReceiving caf?? BIN w\n\r\ngw: caf??: arrived, 4 bytes, ", 0), 0u) << err;
  EXPECT_EQ(read_file(accented), "data") << "the file itself keeps the name it was given";
  receiver::RestrictedShell = 1;
  testing::internal::CaptureStderr();
  // check_path applies the restricted rules and the existence test, not the one for control
  // characters, which receive() meets in process_file_info. It returns OK silently here, so the
  // captured text holds only the message of the second call.
  EXPECT_EQ(receiver::check_path("a\x1b[2J\rb", true), OK);
  EXPECT_EQ(receiver::check_path(accented.c_str(), true), REFUSED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\ngw: caf?? exists\n");
}

// The bidirectional controls, in UTF-8, are refused as the C1 controls
// are: with them a listing shows the name with its characters in another
// order, as another name ("txt.exe" shown as "exe.txt").  The characters
// beside them in the tables are text.
TEST_F(Files, BidiControlsInNamesAreRefused) {
  // Encodes codes from 0x80 to 0xffff, in two bytes below 0x800 and three from there on: 0x061c
  // gives d8 9c, 0x202e gives e2 80 ae.
  auto utf8 = [](uint32_t code) {
    std::string out;
    if (code < 0x800) {
      out += static_cast<char>(0xc0 | code >> 6);
    } else {
      out += static_cast<char>(0xe0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3f));
    }
    out += static_cast<char>(0x80 | (code & 0x3f));
    return out;
  };
  const uint32_t refused[] = {0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c,
                              0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069};
  // These lie directly beside the refused codes. For the three ranges from 0x200e up both
  // neighbours are present, so a bound that is off by one at either end shows.
  const uint32_t taken[] = {0x061b, 0x200d, 0x2010, 0x2029, 0x202f, 0x2065, 0x206a};
  for (uint32_t code : refused) {
    SCOPED_TRACE(code);
    testing::internal::CaptureStderr();
    std::string name = "a";
    name += utf8(code);
    name += "txt.exe";
    int result = receive(name, "4", "data");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ERROR);
    EXPECT_NE(err.find(": file name with a control character refused"), std::string::npos) << err;
    EXPECT_TRUE(list_directory(dir_.path()).empty());
  }
  for (uint32_t code : taken) {
    SCOPED_TRACE(code);
    std::string name = "a";
    name += utf8(code);
    name += "b";
    testing::internal::CaptureStderr();
    int result = receive(name, "4", "data");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, OK) << err;
    EXPECT_EQ(read_file(name), "data");
    std::remove(name.c_str());
  }
}

// Bytes above 0x7f are taken, but not the C1 controls U+0080..U+009F:
// terminals take 0x9b, raw or encoded in UTF-8, as the start of an escape
// sequence.  A byte 0x80..0x9f is refused unless it continues a valid UTF-8
// sequence that is no C1 control.
TEST_F(Files, C1ControlsInNamesAreRefused) {
  struct Case {
    const char* name;
    // Some literals are split because a hex escape takes in all the hex digits that follow:
    // "\x9b2" would be read as one number.
    std::string announced;
    // What decides is whether 0x9b or its like continues a valid sequence. After c1, which never
    // starts one, after the unfinished e2 9b, and after the complete c3 a9 it does not. In e2 9b
    // 84 it does. c2 9b is valid but spells U+009B itself, whereas c2 a0 is just past the range.
    // Raw e9 and ff are invalid UTF-8 but lie outside 0x80..0x9f, so they are taken.
    bool refused;
  } cases[] = {
      {"raw CSI 0x9b",
       "a\x9b"
       "2Jb",
       true},
      {"U+009B in UTF-8",
       "a\xc2\x9b"
       "2Jb",
       true},
      {"U+0080 in UTF-8", "a\xc2\x80", true},
      {"U+009F in UTF-8",
       "\xc2\x9f"
       "b",
       true},
      {"raw NEL 0x85 (Latin-1)", "line\x85", true},
      {"overlong CSI c1 9b", "a\xc1\x9b", true},
      {"CSI after a cut-off sequence", "a\xe2\x9b", true},
      {"CSI after a complete sequence", "\xc3\xa9\x9b", true},
      {"U+00E9 in UTF-8", "caf\xc3\xa9", false},
      {"U+00A0 in UTF-8",
       "a\xc2\xa0"
       "b",
       false},
      {"U+26C4 in UTF-8 (9b continues it)", "\xe2\x9b\x84", false},
      {"U+1F600 in UTF-8 (9f, 98, 80 continue it)", "\xf0\x9f\x98\x80", false},
      {"raw 0xe9 (Latin-1)", "caf\xe9", false},
      {"raw 0xff", "x\xff", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    int result = receive(c.announced, "4", "data");
    std::string err = testing::internal::GetCapturedStderr();
    if (c.refused) {
      EXPECT_EQ(result, ERROR);
      EXPECT_NE(err.find(": file name with a control character refused"), std::string::npos) << err;
      EXPECT_TRUE(list_directory(dir_.path()).empty());
    } else {
      EXPECT_EQ(result, OK) << err;
      // Two accepted names are not valid UTF-8, so this needs a file system that stores names as
      // plain bytes.
      EXPECT_EQ(read_file(c.announced), "data");
      // Removing the accepted file keeps the empty-directory check valid for refused rows in
      // whatever order the table stands.
      std::remove(c.announced.c_str());
    }
  }
}

TEST_F(Files, NameOfExactly256CharactersIsAccepted) {
  // 255 letters and the NUL make 256 bytes, which must still be within the limit that the
  // 300-letter name exceeds.
  std::string name(255, 'n');  // the longest a file system here takes
  ASSERT_EQ(receive(name, "1", "a"), OK);
  EXPECT_EQ(list_directory(dir_.path()).count(name), 1u);
}

struct RestrictedCase {
  const char* name;
  const char* announced;
  int overwrite;
  // Compared with the whole of stderr, so no further message may appear beside it.
  const char* message;
};

class RestrictedTest : public Files, public ::testing::WithParamInterface<RestrictedCase> {};

// The refusal is returned; the receive driver ends the program with 127.
TEST_P(RestrictedTest, ForbiddenNameIsRefused) {
  const RestrictedCase& c = GetParam();
  write_file("exists", "keep");
  receiver::RestrictedShell = 1;
  receiver::OverwriteFiles = c.overwrite;
  testing::internal::CaptureStderr();
  // REFUSED, not ERROR: "../x" outside restricted mode gives ERROR and another message, so the
  // restricted check has to come before the general one.
  EXPECT_EQ(receive(c.announced, "4", "data"), REFUSED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  EXPECT_EQ(receiver::OutputFile, nullptr);
  EXPECT_EQ(read_file("exists"), "keep");
  EXPECT_EQ(list_directory(dir_.path()), std::set<std::string>{"exists"});
}

// The last row has -y set and is refused all the same: in restricted mode that option gives no
// right to replace an existing file.
INSTANTIATE_TEST_SUITE_P(
    Restricted, RestrictedTest,
    ::testing::Values(
        RestrictedCase{
            .name = "Climbing", .announced = "../x", .overwrite = 0, .message = "\r\ngw:\tSecurity Violation\r\n"},
        RestrictedCase{
            .name = "Absolute", .announced = "/etc/x", .overwrite = 0, .message = "\r\ngw:\tSecurity Violation\r\n"},
        RestrictedCase{
            .name = "ExistingWithY", .announced = "exists", .overwrite = 1, .message = "\r\ngw: exists exists\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Restricted mode touches no existing file even when one appears between
// its test and the open: the creation is exclusive, and the refusal the same.
int plant_a_file(int dir, const char* name, int flags, mode_t mode) {
  // Opens without O_CREAT pass through untouched, so the file is planted only at the moment the
  // receiver is about to create its own.
  if ((flags & O_CREAT) != 0) {
    // O_EXCL leaves a file already there alone, so a repeated call does not plant a second time.
    int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "planted", 7), 7);
      close(fd);
    }
  }
  // Opens with the receiver's own flags: with O_EXCL among them this fails because of the planted
  // file, without it the open would succeed on that file.
  return openat(dir, name, flags, mode);
}

TEST_F(Files, RestrictedModeRefusesAFileThatAppearsBeforeTheOpen) {
  receiver::RestrictedShell = 1;
  // With -y set, an ordinary open would be free to replace the file, so only the exclusive
  // creation can cause the refusal.
  receiver::OverwriteFiles = 1;
  receiver::OutputSystem.open_at = plant_a_file;
  testing::internal::CaptureStderr();
  EXPECT_EQ(receive("plain", "4", "data"), REFUSED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\ngw: plain exists\n");
  // The planted bytes are intact, so the file was neither truncated nor written before the
  // refusal.
  EXPECT_EQ(read_file("plain"), "planted");
  EXPECT_EQ(receiver::OutputFile, nullptr);
}

TEST_F(Files, RestrictedModeRefusesAnExistingFileWithoutY) {
  write_file("exists", "keep");
  receiver::RestrictedShell = 1;
  // Without -y the usual rule for existing files answers, with ZSKIP, which passes over the file;
  // the same offer with -y gives REFUSED.
  EXPECT_EQ(receive("exists", "4", "data"), ZSKIP);
  EXPECT_EQ(read_file("exists"), "keep");
}

// The existence test walks the name as the output does, through no link: a
// name through a directory link is refused the same way whether or not the
// file exists at the link's far end, so the answer tells nothing about what
// lies outside.
TEST_F(Files, RestrictedExistenceTestFollowsNoDirectoryLink) {
  const std::string outside = make_temp_dir();
  ASSERT_EQ(symlink(outside.c_str(), "link"), 0);
  receiver::RestrictedShell = 1;
  for (int overwrite : {0, 1}) {
    for (bool there : {false, true}) {
      SCOPED_TRACE(std::string(there ? "x outside" : "no x outside") + (overwrite != 0 ? ", -y" : ""));
      receiver::OverwriteFiles = overwrite;
      // Clears what the previous pass left; a failure because there is no such file does not
      // matter.
      std::remove((outside + "/x").c_str());
      if (there) write_file(outside + "/x", "keep");
      testing::internal::CaptureStderr();
      // An existing file would give ZSKIP or, with -y, REFUSED. Getting ERROR and the same message
      // in all four passes shows that the far end was not consulted.
      EXPECT_EQ(receive("link/x", "4", "data"), ERROR);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "\r\ngw: link/x: a directory of the name is a symbolic link, not followed\r\n");
      EXPECT_EQ(list_directory(outside), there ? std::set<std::string>{"x"} : std::set<std::string>{});
      if (there) {
        EXPECT_EQ(read_file(outside + "/x"), "keep");
      }
    }
  }
}

TEST_F(Files, RestrictedModeAcceptsTheSpoolDirectoryInCheckPath) {
  receiver::RestrictedShell = 1;
  // check_path alone lets this absolute path through, while receive() below still ends in ERROR,
  // because process_file_info refuses absolute names whether the mode is restricted or not.
  EXPECT_EQ(receiver::check_path("/usr/spool/uucppublic/x", true), OK);
  EXPECT_EQ(receiver::check_path("plain", true), OK);
  // The receiver still writes only below its directory.
  testing::internal::CaptureStderr();
  EXPECT_EQ(receive("/usr/spool/uucppublic/x", "4", "data"), ERROR);
  testing::internal::GetCapturedStderr();
}

TEST_F(Files, RestrictedModeAcceptsAPlainNewName) {
  // The counterpart to the refusals: a new name without directories is stored as usual in
  // restricted mode.
  receiver::RestrictedShell = 1;
  ASSERT_EQ(receive("plain", "4", "data"), OK);
  EXPECT_EQ(read_file("plain"), "data");
}

}  // namespace
