// SPDX-License-Identifier: MIT
// A fresh empty working directory for a test, the old one restored after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/run_program.h"

class InTempDir {
 public:
  InTempDir() : dir_(make_temp_dir()) {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) old_ = buf;
    EXPECT_EQ(chdir(dir_.c_str()), 0);
  }
  ~InTempDir() {
    if (!old_.empty()) {
      EXPECT_EQ(chdir(old_.c_str()), 0);
    }
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_, old_;
};
