// SPDX-License-Identifier: MIT
#include "line/line_options.h"

#include <cstdio>
#include <cstring>

#include "line/limits.h"
#include "line/state.h"

// Both handlers only record the choice in the line's shared state; nothing is opened until
// open_line reads it, so they must run first.
OptionStep set_port_option(const OptionValue& value) {
  // Room for "/dev/" and any name that fits the device-name limit.
  static char under_dev[line_limits::kDeviceName + 5];
  // Clears an earlier -P: after "-P /dev/ttyUSB0 -P 2" a PortDevice left set would hide COM2,
  // since it is looked at before PortNumber.
  HelperMode = false;
  PortDevice = nullptr;
  if (std::strcmp(value.text, "-") == 0) {
    HelperMode = true;
  } else if (value.text[0] == '/') {
    PortDevice = value.text;
  } else if (std::strncmp(value.text, "tty", 3) == 0) {
    std::snprintf(under_dev, sizeof under_dev, "/dev/%s", value.text);
    // PortDevice holds just the pointer, hence the static buffer.
    PortDevice = under_dev;
  } else {
    PortNumber = value.number;
  }
  return OptionStep::Next;
}

OptionStep set_rate_option(const OptionValue& value) {
  Baudrate = static_cast<uint32_t>(value.number);
  // Keeps open_line in helper mode from replacing this rate with the terminal's own.
  BaudrateGiven = true;
  return OptionStep::Next;
}
