// SPDX-License-Identifier: MIT
#include "sender/start.h"

// Passes the arguments to kw_main, whose result becomes the exit status.
int main(int argc, char** argv) { return sender::kw_main(argc, argv); }
