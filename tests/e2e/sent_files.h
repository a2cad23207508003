// SPDX-License-Identifier: MIT
// Files a test sends: seeded contents and times, made in the sender's
// directory, and what arrived compared with them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/block_cable.h"
#include "tests/support/hexdump.h"

namespace block_cable {

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct SentFile {
  std::string name, data;
  long mtime;
};

// "f<index>_<size>": says which case a file left behind by a failure was.
inline std::string name_of_file(std::size_t index, std::size_t size) {
  char name[64];
  std::snprintf(name, sizeof name, "f%zu_%zu", index, size);
  return name;
}

inline std::vector<SentFile> make_files(const std::string& dir, const std::vector<std::size_t>& sizes, uint32_t seed) {
  std::vector<SentFile> files;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SentFile f{name_of_file(i, sizes[i]), random_bytes(sizes[i], seed + static_cast<uint32_t>(i)),
               1000000000L + static_cast<long>(i) * 86399L};
    write_file(dir + "/" + f.name, f.data);
    set_mtime(dir + "/" + f.name, f.mtime);
    files.push_back(f);
  }
  return files;
}

inline std::vector<std::string> names_of(const std::vector<SentFile>& files) {
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  return names;
}

// Every file of `files` is in `dir` byte for byte, with its time.
inline void expect_arrived(const std::string& dir, const std::vector<SentFile>& files) {
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(exists(dir + "/" + f.name));
    EXPECT_TRUE(same_bytes(bytes(f.data), bytes(read_file(dir + "/" + f.name))));
    EXPECT_EQ(mtime_of(dir + "/" + f.name), f.mtime);
  }
}

}  // namespace block_cable
