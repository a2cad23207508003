// SPDX-License-Identifier: MIT
#include "common/restricted.h"

#include <cstring>

#include "common/text.h"

bool is_restricted_shell(const char* shell) {
  if (shell == nullptr) return false;
  if (find_substring(shell, "rsh") != nullptr || find_substring(shell, "rksh") != nullptr) return true;
  // The restricted shells in use today do not contain either: bash and zsh
  // started under these names.
  const char* slash = std::strrchr(shell, '/');
  const char* base = slash != nullptr ? slash + 1 : shell;
  return std::strcmp(base, "rbash") == 0 || std::strcmp(base, "rzsh") == 0;
}

bool restricted_name_violation(const char* name) {
  constexpr const char* kSpool = "/usr/spool/uucppublic";
  if (find_substring(name, "../") != nullptr) return true;
  return name[0] == '/' && std::strncmp(name, kSpool, std::strlen(kSpool)) != 0;
}
