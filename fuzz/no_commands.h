// SPDX-License-Identifier: MIT
// See no_commands.cpp: no fuzz target ever starts a child process.
#pragma once

// The calls to fork since the process started (each refused).
int fork_calls();
