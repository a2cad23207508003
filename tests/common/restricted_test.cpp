// SPDX-License-Identifier: MIT
// Which SHELL values put the programs in restricted mode.
#include "common/restricted.h"

#include <gtest/gtest.h>

namespace {

// Checks that is_restricted_shell goes by the whole last path component: a restricted name counts
// with or without a directory, but not as a directory itself or with a suffix.
TEST(RestrictedShell, NamesThatRestrict) {
  struct Case {
    const char* shell;
    bool restricted;
  } cases[] = {
      {"/bin/rsh", true},
      {"/usr/local/bin/rsh", true},
      {"/bin/rksh", true},
      {"/bin/rbash", true},
      {"/usr/bin/rzsh", true},
      {"rbash", true},
      {"rzsh", true},
      {"/bin/bash", false},
      {"/usr/bin/zsh", false},
      {"/bin/rbash/sh", false},
      {"/bin/rbashx", false},
      {"/opt/rzsh5", false},
      {"", false},
  };
  // A mismatch does not stop the loop, so the streamed value tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(is_restricted_shell(c.shell), c.restricted) << c.shell;
  EXPECT_FALSE(is_restricted_shell(nullptr));
}

}  // namespace
