// SPDX-License-Identifier: MIT
// A refusal's reason in the four bytes of a ZSKIP header: what a receiver
// of this system stores there, and what a sender reads from what any
// receiver sends.
#include "frame/refusal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/vocabulary.h"

namespace {

TEST(Refusal, ReadFromTheFourBytes) {
  struct Case {
    const char* name;
    uint8_t bytes[4];  // ZP0..ZP3
    Refusal read;
  } cases[] = {
      {"this system's plain ZSKIP: the ZRINIT bytes", {0, 0, 0, 0x23}, Refusal::None},
      {"all zero", {0, 0, 0, 0}, Refusal::None},
      {"a receiver's buffer length of 1024", {0x00, 0x04, 0, 0x23}, Refusal::None},
      {"one mark alone", {3, 0xA5, 0, 0x23}, Refusal::None},
      {"marked: the copy differs", {12, 0xA5, 0x5A, 0x63}, Refusal::CopyDiffers},
      {"marked: a name", {1, 0xA5, 0x5A, 0x23}, Refusal::Name},
      {"marked, no reason", {0, 0xA5, 0x5A, 0x23}, Refusal::Other},
      {"marked, a reason not known here", {200, 0xA5, 0x5A, 0x23}, Refusal::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_in(c.bytes), c.read) << c.name;
}

TEST(Refusal, StoredBesideTheCapabilities) {
  for (int code = 1; code < static_cast<int>(Refusal::Other); ++code) {
    uint8_t header[4] = {0, 0, 0, 0x63};
    store_refusal(header, static_cast<Refusal>(code));
    EXPECT_EQ(header[ZF0], 0x63) << "the receiver's capabilities stay";
    EXPECT_EQ(refusal_in(header), static_cast<Refusal>(code));
    EXPECT_GT(std::strlen(refusal_text(static_cast<Refusal>(code))), 0u) << code;
  }
  EXPECT_STREQ(refusal_text(Refusal::None), "");
}

}  // namespace
