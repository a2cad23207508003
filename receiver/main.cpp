// SPDX-License-Identifier: MIT
#include "receiver/start.h"

// Hands the arguments to gw_main, whose result becomes the exit status.
int main(int argc, char** argv) { return receiver::gw_main(argc, argv); }
