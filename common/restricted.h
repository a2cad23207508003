// SPDX-License-Identifier: MIT
// Restricted mode, the same in both programs: which SHELL values put a
// program in it, and which names it forbids.
#pragma once

// A SHELL value that names a restricted shell: it contains "rsh" or "rksh",
// or its last component is "rbash" or "rzsh".
bool is_restricted_shell(const char* shell);
// A name that restricted mode forbids: it contains "../" anywhere, or it
// begins with '/' and does not begin with the public spool directory
// "/usr/spool/uucppublic".
bool restricted_name_violation(const char* name);
