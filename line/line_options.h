// SPDX-License-Identifier: MIT
// The line's options, the same in both programs' tables: -P names the line,
// -B its bit rate.
#pragma once

#include "common/command_line.h"

// -P of both programs: "-" is helper mode (HelperMode: the line is standard
// input and standard output); a value beginning with '/' names the device
// itself (PortDevice), one beginning with "tty" the device of that name under
// /dev; any other is the COM port number (PortNumber), 0 when it is no number.
// The last -P counts.
OptionStep set_port_option(const OptionValue& value);
// -B of both programs: Baudrate, and BaudrateGiven.
OptionStep set_rate_option(const OptionValue& value);
